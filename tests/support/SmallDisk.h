/*
 * Mounts a tmpfs of a set size over a temporary folder, so that a test can run out of space and
 * get it back. Check mounted() first: without the mount, filePath() and fill() reach the folder's
 * ordinary disk.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A file system of a few kilobytes, mounted for the test (root only) and filled on request.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes)
    {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    // Runs before dir_ removes its folder, which must no longer be a mount point by then. The lazy
    // unmount works even with files still open.
    ~SmallDisk()
    {
        if (mounted_) {
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Takes every block that is left.
    void fill()
    {
        const int fd = ::open(QFile::encodeName(filePath("filler")).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        // Single bytes use up what is left once whole blocks no longer fit.
        const char byte = 'x';
        while (::write(fd, &byte, 1) > 0) {
        }
        ::close(fd);
    }
    void free() { QFile::remove(filePath("filler")); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};
