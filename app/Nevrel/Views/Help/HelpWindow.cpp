#include "Views/Help/HelpWindow.h"

#include "Platform/ResourceFiles.h"
#include "Views/Common/Theme.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The notices are read once per run and kept.
QString licenseNotices()
{
    static const QString text = [] {
        QFile file(ResourceFiles::find(QStringLiteral("ThirdPartyNotices.txt")));
        if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }();
    return text;
}

} // namespace

HelpWindow::HelpWindow(HelpView::Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_view(new HelpView(std::move(environment), this))
{
    setWindowTitle(QStringLiteral("Hilfe – Nevrel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setMinimumSize(640, 480);
    resize(760, 560);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void HelpWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The appearance setting or the desktop's scheme changed the palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        const bool dark = Theme::systemIsDark();
        if (dark != m_view->isDark())
            m_view->setDark(dark);
    }
}

void HelpWindow::present()
{
    if (!m_placed) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - rect().center());
        }
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
}

HelpView::Environment HelpWindow::installedEnvironment(const QString& shortVersion, const QString& manifestUrl,
                                                       bool dark)
{
    HelpView::Environment environment;
    environment.shortVersion = shortVersion;
    environment.sourceMirrorUrl = HelpContent::sourceMirrorUrl(manifestUrl);
    environment.licenseNotices = licenseNotices;
    environment.openOnnxruntimeNotices = [] {
        const QString path = ResourceFiles::find(QStringLiteral("piper/ThirdPartyNotices-onnxruntime.txt"));
        return !path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    environment.onnxruntimeNotices =
        !ResourceFiles::find(QStringLiteral("piper/ThirdPartyNotices-onnxruntime.txt")).isEmpty();
    environment.openAddress = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    environment.dark = dark;
    return environment;
}
