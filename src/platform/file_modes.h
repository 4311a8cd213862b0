#pragma once
// Who may read what this program writes. The program's own data (conversation caches, the search
// index, avatars, settings, recordings) is private to the user: the process runs with umask 077,
// so every file it makes is 0600 and every folder 0700. The files it saves for the user to see
// (downloaded attachments and their folders under {Downloads}/lumenvale, copies saved to the
// Downloads folder or to a place the user picked) get the user's own mode instead: what the
// user's umask at start-up gives (0644 / 0755 with the usual 022).
//
// Nothing here throws; a mode that cannot be set is left as it is.

#include <QString>

namespace lv::FileModes {

// Remembers the user's umask and sets 077. Called first thing in main().
void adoptPrivateUmask();
// The user's umask (the current one when adoptPrivateUmask() was not called).
unsigned userUmask();

// Creates folder and its missing parents; the folders created get the user's folder mode. False
// when the folder does not exist afterwards.
bool makeUserFolder(const QString& folder);
// Gives a file the user sees the user's file mode (0666 less the user's umask).
void setUserFileMode(const QString& file);
// Gives one of the program's own files 0600 (also a file an older version made readable).
void setPrivateFileMode(const QString& file);
// Gives a private folder 0700 and, below it, every folder 0700 and every file 0600. For data an
// older version left readable by others.
void makePrivateTree(const QString& folder);

} // namespace lv::FileModes
