#pragma once
// Platform path lookup: the user's Downloads, the application documents and temporary folders.

#include <QString>
#include <optional>

namespace lv {

class PathProvider {
public:
    virtual ~PathProvider() = default;
    // None when the platform has no such folder.
    virtual std::optional<QString> downloadsDir() const = 0;
    virtual QString documentsDir() const = 0;
    virtual QString temporaryDir() const = 0;

    // The process-wide provider (the standard one unless a test installed another).
    static PathProvider& instance();
    static void setInstance(PathProvider* provider);
    // Changes with every setInstance: what was derived from the folders of an earlier lookup is stale.
    static quint64 generation();
};

// QStandardPaths on Linux and Windows alike.
class StandardPathProvider final : public PathProvider {
public:
    std::optional<QString> downloadsDir() const override;
    QString documentsDir() const override;
    QString temporaryDir() const override;
};

// Fixed folders, for tests.
class FixedPathProvider final : public PathProvider {
public:
    std::optional<QString> downloads;
    QString documents;
    QString temporary;
    std::optional<QString> downloadsDir() const override { return downloads; }
    QString documentsDir() const override { return documents; }
    QString temporaryDir() const override { return temporary; }
};

} // namespace lv
