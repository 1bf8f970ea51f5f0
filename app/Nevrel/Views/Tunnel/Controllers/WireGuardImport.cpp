/*
 * Brings a WireGuard configuration from a file or the clipboard to the tunnel setup and turns the
 * outcome into one ImportFeedback. choose() maps a menu index to pickFile() or importClipboard();
 * pickFile() asks for a path and goes on to importFile(), which reads through readBounded().
 * Refusals made here are queued by report(), while accepted data is answered by the setup's own
 * callback. Bytes and text that were read are wiped before the methods return.
 */
#include "Views/Tunnel/Controllers/WireGuardImport.h"

#include "Services/Tunnel/Common/SecretWipe.h"
#include "Services/Tunnel/Router/TunnelSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The queued call belongs to `context`: Qt drops it if that object is destroyed before the event
// loop gets to it, so `done` never runs for a caller that is gone.
void report(QObject* context, WireGuardImport::Done done, ImportFeedback feedback)
{
    // Every answer comes later, as the import's own answers do.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), feedback = std::move(feedback)] { done(feedback); }, Qt::QueuedConnection);
}

} // namespace

const QStringList& WireGuardImport::menuTitles()
{
    // The order is tied to choose(), which takes index 0 as the file and anything else as the
    // clipboard.
    static const QStringList titles{QStringLiteral("Datei auswählen …"), QStringLiteral("Aus Zwischenablage einfügen")};
    return titles;
}

std::optional<QByteArray> WireGuardImport::readBounded(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray name = QFile::encodeName(path);
    // Opened without blocking, so a pipe or a device cannot hold the main
    // thread; whether it is a regular file is asked of the opened file.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Left uninitialised because the bytes behind `filled` are cut off before the array is
    // returned.
    QByteArray data(readLimit, Qt::Uninitialized);
    qsizetype filled = 0;
    // One read may deliver less than asked for, so the loop goes on until the end of the file or a
    // full buffer.
    while (filled < readLimit) {
        const ssize_t got = ::read(fd, data.data() + filled, size_t(readLimit - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SecretWipe::wipe(data);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    data.truncate(filled);
    return data;
}

WireGuardImport::WireGuardImport(TunnelSetup& setup, Sources sources)
    : m_setup(setup)
    , m_sources(std::move(sources))
{
}

void WireGuardImport::importFile(const QString& path, QObject* context, Done done)
{
    if (!context || !done)
        return;
    std::optional<QByteArray> data = readBounded(path);
    if (!data) {
        report(context, std::move(done), ImportFeedback::failed(unreadable));
        return;
    }
    // A file of exactly maxBytes passes; a larger one fills the buffer to maxBytes + 1 and is
    // refused here.
    if (data->size() > WireGuardFile::maxBytes) {
        SecretWipe::wipe(*data);
        report(context, std::move(done),
               ImportFeedback::failed(WireGuardFile::description(WireGuardFile::Problem::tooLarge)));
        return;
    }
    // Only the last path component goes along as the name: "/tmp/wg0.conf" becomes "wg0.conf".
    m_setup.importData(
        *data, QFileInfo(path).fileName(), context,
        [done = std::move(done)](const TunnelImporter::Result& result) { done(ImportFeedback::from(result)); });
    SecretWipe::wipe(*data);
}

void WireGuardImport::pickFile(QObject* context, Done done)
{
    if (!context || !done || !m_sources.pickFile)
        return;
    QPointer<QObject> guard(context);
    const std::optional<QString> path = m_sources.pickFile();
    // The panel runs its own event loop: the caller may be gone by now.
    if (!path || !guard)
        return;
    importFile(*path, context, std::move(done));
}

void WireGuardImport::importClipboard(QObject* context, Done done)
{
    if (!context || !done)
        return;
    // Without a clipboard source the text is empty and still goes to the import, so the answer
    // comes from there.
    QString text = m_sources.clipboardText ? m_sources.clipboardText() : QString();
    m_setup.importText(text, context, [done = std::move(done)](const TunnelImporter::Result& result) {
        done(ImportFeedback::from(result));
    });
    SecretWipe::wipe(text);
}

void WireGuardImport::choose(int index, QObject* context, Done done)
{
    if (index == 0)
        pickFile(context, std::move(done));
    else
        importClipboard(context, std::move(done));
}
