#pragma once
// Temporary files of an interrupted atomic save. QSaveFile writes the new content beside the
// target, to "{target}.XXXXXX" (six letters or digits) when the file system has no unnamed
// temporary files, and renames it over the target when done. A crash between those last two
// steps leaves that file behind for good; the folder's owner removes such leftovers when it next
// uses the folder, at a moment when none of its own saves into it is under way.

#include <QString>
#include <QStringList>

namespace lv {

// Removes the files of folder named "{t}.XXXXXX" (X a letter or digit) for a target t matching
// one of targetPatterns (wildcards, e.g. "messages.msg" or "*.b64"). Gives how many were removed;
// failures are left for the next time.
int removeStaleSaveFiles(const QString& folder, const QStringList& targetPatterns);

} // namespace lv
