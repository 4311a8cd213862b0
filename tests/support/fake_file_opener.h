#pragma once
// A file opener for tests: records what it was asked to open and answers with `result`.

#include "platform/file_opener.h"

#include <QStringList>

namespace lvtest {

class FakeFileOpener final : public lv::FileOpener {
public:
    lv::OpenFileResult result;        // what openFile answers (default: done)
    QStringList openedFiles;          // every path given to openFile, in order
    QList<QUrl> openedUrls;
    bool urlResult = true;

    QCoro::Task<lv::OpenFileResult> openFile(QString path) override
    {
        openedFiles.append(path);
        co_return result;
    }
    bool openUrl(const QUrl& url) override
    {
        openedUrls.append(url);
        return urlResult;
    }
};

} // namespace lvtest
