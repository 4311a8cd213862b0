#pragma once
// Where attachments and the conversation cache live on this machine:
//
//   {Downloads}/lumenvale/{agent folder}/   downloaded attachments (flat), their ".part" files while
//                                           downloading, and messages.msg
//
// Paths are joined with "/". Resolving a path creates nothing.
//
// Names that come from the network (agent names, attachment file names, URL segments) are made
// safe by replacing backslash, slash, colon, asterisk, question mark, double quote, less-than,
// greater-than and vertical bar with "_". A name made only of dots ("." or "..") would still name
// the folder itself or its parent, so such a name is neutralised as well (see each function).

#include "models/message.h"

#include <QString>
#include <optional>

namespace lv {

// "{Downloads}/lumenvale". The Downloads folder comes from the PathProvider; a phone's private
// ".../Android/data/..." folder is mapped to its public "Download" folder (or, when that cannot be
// derived, "/storage/emulated/0/Download"); with no Downloads folder at all the application
// documents folder is used, as at start-up. Prints "[DownloadDir] ..." lines.
QString resolveLumenvaleRootDir();

// "{root}/{sanitizeDirName(agentName)}", or the folder of "Agent_{agentId}" when the name is empty
// (also when it is empty once made safe, e.g. only white space).
QString resolveAgentDownloadDir(const QString& agentId, const QString& agentName);

// The download folder of each agent in this run. The first folder settled for an agent stays until
// the program ends: a conversation or archive opened before the agent list arrived never writes
// beside the agent's named folder, and a rename moves nothing (the new name is used from the next
// start). Callers settle a folder only once they know the agent's name (see agent_folder.h).
class AgentFolders {
public:
    AgentFolders() = delete;
    // The folder settled for the agent in this run, if any.
    static std::optional<QString> settled(const QString& agentId);
    // resolveAgentDownloadDir(agentId, name) becomes the agent's folder unless one is settled;
    // returns the agent's folder.
    static QString settle(const QString& agentId, const QString& name);
    // Forgets every folder (tests).
    static void _clear();
};

// The nine characters replaced by "_", white space trimmed from both ends; a name made only of
// dots has each dot replaced by "_".
QString sanitizeDirName(const QString& name);

// The nine characters replaced by "_" (no trimming).
QString replaceUnsafeNameChars(QString name);
// True for "." , ".." and any other name made only of dots.
bool isDotsOnlyName(const QString& name);

// The file name of a message's own attachment: mediaFileName, else content, else (for an empty or
// "voice:" content) the last segment of mediaUrl, else "attachment_{id}"; made safe; a name
// without "." gets the URL's extension.
QString resolveAttachmentFileName(const MessageModel& message);

// The file name of one item of a multi-attachment message: mediaFileName trimmed, else the last
// segment of mediaUrl percent-decoded; made safe; "attachment" when empty.
QString resolveMediaItemFileName(const MediaItemModel& item);

// Whether path lies in the user's Downloads folder (the folder itself included), where files keep
// the user's normal mode; elsewhere (the documents fallback, the temporary folder) they are private.
bool isInUserDownloads(const QString& path);
// Creates a download folder with its parents: with the user's folder mode inside the Downloads
// folder, private elsewhere. False when it does not exist afterwards.
bool makeDownloadFolder(const QString& folder);
// Gives a file just saved into a download folder its mode (the user's, inside Downloads).
void settleDownloadedFileMode(const QString& file);

// A media URL made absolute against the server origin (as ApiService::origin() gives it):
// "http://" and "https://" URLs unchanged; otherwise joined to the origin, directly when it starts
// with "/", else with a "/" between.
QString resolveMediaUrl(const QString& origin, const QString& url);

} // namespace lv
