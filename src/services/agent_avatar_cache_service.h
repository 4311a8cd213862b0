#pragma once
// Keeps each agent's avatar (base64 text from the server) in a local file, so that avatars show
// before the server answers. Static operations only; failures are logged ("AgentAvatarCache")
// and never reach callers.
//
// Files live in "{documents}/lumenvale/avatars" (the temporary folder when that cannot be made),
// one "{agentId}.b64" per agent. Agent ids come from the server: an id that is not a plain name
// (letters, digits, "-" and "_", at most 100 characters, not a reserved device name) is stored
// under "_" + the SHA-256 of the id in hex instead, so that no id can name a file outside the
// folder. Writes replace the file atomically; temporary files that a crash left in the folder
// ("{file}.XXXXXX") are removed when the folder is first worked out in a run.

#include <QString>
#include <optional>

namespace lv {

class AgentAvatarCacheService {
public:
    AgentAvatarCacheService() = delete;

    // The cached base64 text; none when there is no file, it is empty, or it cannot be read.
    static std::optional<QString> getAvatar(const QString& agentId);

    // Keeps the agent's file in step with the server's value: an absent or empty value removes the
    // file; a value different from the file's content replaces it; an equal one writes nothing.
    static void updateIfChanged(const QString& agentId, const std::optional<QString>& base64);

    // The cache folder, worked out (and created) once per process.
    static QString _cacheDir();
    // The file that holds an agent's avatar (inside _cacheDir()).
    static QString filePathFor(const QString& agentId);
    // The name of that file inside the folder.
    static QString fileNameFor(const QString& agentId);

    // Forgets the folder worked out so far (tests change the documents folder between cases).
    static void resetCacheDir();
};

} // namespace lv
