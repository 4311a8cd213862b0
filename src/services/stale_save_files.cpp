/*
 * Deletes leftovers in two steps: a wildcard filter lists candidates in the folder and a stricter
 * test of the last six characters decides.
 */
#include "services/stale_save_files.h"

#include <QDir>
#include <QFile>

namespace lv {

namespace {

// ASCII letters and digits only.
bool isSaveSuffix(QStringView suffix)
{
    if (suffix.size() != 6)
        return false;
    for (const QChar c : suffix) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

} // namespace

int removeStaleSaveFiles(const QString& folder, const QStringList& targetPatterns)
{
    QStringList filters;
    filters.reserve(targetPatterns.size());
    for (const QString& pattern : targetPatterns)
        filters << pattern + QStringLiteral(".??????");
    const QDir dir(folder);
    int removed = 0;
    for (const QString& name : dir.entryList(filters, QDir::Files | QDir::Hidden | QDir::System)) {
        // The wildcard ? matches any character: "messages.msg.a-b_c1" is listed but kept, because
        // of its hyphen and underscore.
        if (!isSaveSuffix(QStringView(name).right(6)))
            continue;
        if (QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

} // namespace lv
