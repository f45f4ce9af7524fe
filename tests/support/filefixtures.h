#pragma once

#include <QString>
#include <sys/resource.h>

namespace testfiles
{

// A full disk without a mount: while it lives, no file of this process grows beyond `bytes`
// (the soft RLIMIT_FSIZE), and a write past it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return m_active; }

private:
    struct rlimit m_old {
    };
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

// Nodes made under the test's own folder only (tests run as root, so mknod works).
bool makeCharDevice(const QString &path, unsigned major, unsigned minor);
bool makeBlockDevice(const QString &path, unsigned major, unsigned minor);
bool makeFifo(const QString &path);
// A listening-less Unix socket node, bound and left behind.
bool makeSocket(const QString &path);
bool isCharDevice(const QString &path);

} // namespace testfiles
