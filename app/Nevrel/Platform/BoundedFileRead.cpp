#include "Platform/BoundedFileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::variant<QByteArray, BoundedFileRead::Problem> BoundedFileRead::read(const QString& path, qsizetype limit)
{
    if (path.isEmpty() || limit < 0) {
        return Problem::unreadable;
    }
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return Problem::unreadable;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return Problem::unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Problem::notRegular;
    }
    if (info.st_size > limit) {
        ::close(fd);
        return Problem::tooLarge;
    }
    // One byte more than allowed tells a file that grew meanwhile apart.
    QByteArray data(limit + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return Problem::unreadable;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    ::close(fd);
    if (filled > limit) {
        return Problem::tooLarge;
    }
    data.truncate(filled);
    return data;
}
