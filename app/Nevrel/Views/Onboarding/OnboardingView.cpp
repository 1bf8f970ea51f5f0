#include "Views/Onboarding/OnboardingView.h"

#include "Views/Common/IconSet.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/FocusScroll.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ReturnKey.h"
#include "Views/Kit/SelectedState.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Kit/WheelGuard.h"
#include "Views/Onboarding/TriggerChips.h"

#include "DurududOzo/ProtectClient.h"
#include "Views/Common/Tokens.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

using Step = OnboardingModel::Step;

namespace {

// A round or rounded-square badge with an icon, painted in the accent.
class Badge : public QWidget {
public:
    Badge(const QString& icon, int side, int iconSide, bool filledSquare, QWidget* parent)
        : QWidget(parent)
        , m_icon(icon)
        , m_iconSide(iconSide)
        , m_square(filledSquare)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = ThemeResolver::color(Tokens::accent, this);
        painter.setPen(Qt::NoPen);
        if (m_square) {
            painter.setBrush(accent);
            painter.drawRoundedRect(rect(), 20, 20);
        } else {
            QColor soft = accent;
            soft.setAlphaF(0.14);
            painter.setBrush(soft);
            painter.drawEllipse(rect());
        }
        const QPixmap pixmap = IconSet::pixmap(m_icon, QSize(m_iconSide, m_iconSide),
                                               m_square ? QColor(Qt::white) : accent, devicePixelRatioF());
        painter.drawPixmap((width() - m_iconSide) / 2, (height() - m_iconSide) / 2, pixmap);
    }

private:
    QString m_icon;
    int m_iconSide;
    bool m_square;
};

class Dots : public QWidget {
public:
    Dots(const OnboardingModel& model, QWidget* parent)
        : QWidget(parent)
        , m_model(model)
    {
        setFixedSize(OnboardingModel::stepCount * 7 + (OnboardingModel::stepCount - 1) * 6, 7);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < OnboardingModel::stepCount; ++i) {
            const bool current = i == int(m_model.step());
            painter.setBrush(ThemeResolver::color(current ? Tokens::accent : Tokens::dotOff, this));
            painter.drawEllipse(QRectF(i * 13, 0, 7, 7));
        }
    }

private:
    const OnboardingModel& m_model;
};

// A console of the discovery list or a camera tile: a plain clickable
// area whose look the owner paints.
class PaintedButton : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter&, const QWidget*)>;
    PaintedButton(QSize size, Painter paint, QWidget* parent)
        : QAbstractButton(parent)
        , m_paint(std::move(paint))
    {
        setFixedHeight(size.height());
        setMinimumWidth(size.width());
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_paint(painter, this);
    }

private:
    Painter m_paint;
};

KitLabel* centredText(const QString& text, qreal size, const ThemeColor& colour, QFont::Weight weight, QWidget* parent)
{
    auto* label = new KitLabel(text, size, colour, weight, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWrapping(true);
    return label;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QWidget* button : buttons)
        row->addWidget(button);
    row->addStretch();
    return row;
}

} // namespace

OnboardingView::OnboardingView(OnboardingModel& model, TravelPageFactory travelPage, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_travelPage(std::move(travelPage))
    , m_shownStep(model.step())
{
    setFixedSize(560, 420);
    WheelGuard::install(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(44, 28, 44, 22);
    m_layout->setSpacing(12);
    m_dots = new Dots(m_model, this);
    m_dots->setAccessibleName(dotsLabel());
    m_layout->addWidget(m_dots, 0, Qt::AlignHCenter);
    rebuildPage();
    connect(&m_model, &OnboardingModel::changed, this, &OnboardingView::modelChanged);
}

QString OnboardingView::dotsLabel() const
{
    return QStringLiteral("Schritt %1 von %2").arg(int(m_model.step()) + 1).arg(OnboardingModel::stepCount);
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeResolver::color(Tokens::win, this));
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // The key field has sent its key on Return itself.
    const bool sent = m_submittingField && m_submittingField->hasFocus();
    if (m_page != nullptr && !sent &&
        ReturnKey::press(event, m_page, m_page->findChild<QAbstractButton*>(QStringLiteral("primary"))))
        return;
    QWidget::keyPressEvent(event);
}

void OnboardingView::modelChanged()
{
    if (m_model.step() != m_shownStep) {
        m_shownStep = m_model.step();
        rebuildPage();
    } else if (m_refresh) {
        m_refresh();
    }
    // A screen reader is told of a new name: only a new step gives one.
    if (m_dots->accessibleName() != dotsLabel())
        m_dots->setAccessibleName(dotsLabel());
    m_dots->update();
    if (m_model.pendingFingerprint() && !m_alert)
        showTrustAlert();
}

void OnboardingView::rebuildPage()
{
    m_refresh = nullptr;
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    switch (m_model.step()) {
    case Step::welcome:
        m_page = welcomePage();
        break;
    case Step::console:
        m_page = consolePage();
        break;
    case Step::key:
        m_page = keyPage();
        break;
    case Step::cameras:
        m_page = camerasPage();
        break;
    case Step::triggers:
        m_page = triggersPage();
        break;
    case Step::travel:
        m_page = travelPage();
        break;
    }
    m_layout->insertWidget(0, m_page, 1);
    if (m_refresh)
        m_refresh();
    m_page->show();
    // Typing starts in the page's first field; a page without one keeps
    // the keys itself, so that Return still reaches its main button, and a
    // screen reader names it by its heading. Tab goes on to its first
    // control.
    if (auto* field = m_page->findChild<TokenTextField*>())
        field->editor()->setFocus(Qt::TabFocusReason);
    else
        m_page->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::showTrustAlert()
{
    auto* alert = new QMessageBox(this);
    m_alert = alert;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowTitle(QStringLiteral("Neuem Zertifikat vertrauen?"));
    alert->setText(QStringLiteral("Neuem Zertifikat vertrauen?"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(m_model.trustMessage());
    QPushButton* trust = alert->addButton(QStringLiteral("Vertrauen"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    connect(alert, &QMessageBox::finished, this, [this, trust, alert] {
        if (alert->clickedButton() == trust)
            m_model.confirmTrust();
        else
            m_model.cancelTrust();
    });
    alert->open();
}

QWidget* OnboardingView::header(const QString& icon, const QString& title, const QString& subtitle)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new Badge(icon, 64, 28, false, box), 0, Qt::AlignHCenter);
    auto* titleLabel = centredText(title, 17, Tokens::fg, QFont::Bold, box);
    titleLabel->setObjectName(QStringLiteral("title"));
    layout->addWidget(titleLabel);
    if (!subtitle.isEmpty())
        layout->addWidget(centredText(subtitle, 13, Tokens::muted, QFont::Normal, box));
    return box;
}

KitButton* OnboardingView::primary(const QString& title, std::function<void()> action)
{
    auto* button = KitButton::accent(title, 13, 7, 12);
    button->setObjectName(QStringLiteral("primary"));
    button->setMinimumWidth(196);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

KitButton* OnboardingView::back(Step to)
{
    auto* button = KitButton::field(QStringLiteral("Zurück"), 13, 7, 12);
    button->setObjectName(QStringLiteral("back"));
    connect(button, &QAbstractButton::clicked, this, [this, to] { m_model.setStep(to); });
    return button;
}

QWidget* OnboardingView::welcomePage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addStretch();
    layout->addWidget(new Badge(QStringLiteral("video-camera"), 84, 38, true, page), 0, Qt::AlignHCenter);
    const QString heading = QStringLiteral("Willkommen bei Nevrel");
    page->setAccessibleName(heading);
    layout->addWidget(centredText(heading, 22, Tokens::fg, QFont::Bold, page));
    layout->addWidget(centredText(QStringLiteral("Wenn jemand klingelt oder eine Kamera etwas erkennt, siehst du es "
                                                 "sofort – und kannst direkt antworten."),
                                  13, Tokens::muted, QFont::Normal, page));
    layout->addStretch();
    layout->addLayout(buttonRow({primary(QStringLiteral("Weiter"), [this] {
        m_model.setStep(Step::console);
        m_model.scan();
    })}));
    return page;
}

QWidget* OnboardingView::consolePage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QWidget* head = header(QStringLiteral("server-rack"), QString(), QString());
    auto* title = head->findChild<KitLabel*>(QStringLiteral("title"));
    layout->addWidget(head);

    auto* list = new QWidget(page);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(6);
    auto* rows = new QWidget(list);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(6);
    listLayout->addWidget(rows);
    auto* spinner = new QProgressBar(list);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    listLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* field = new TokenTextField(
        QStringLiteral("Oder Adresse eingeben, z. B. 192.168.1.1"),
        {[this] { return m_model.manualHost(); }, [this](const QString& text) { m_model.setManualHost(text); }}, {},
        list);
    field->setObjectName(QStringLiteral("address"));
    listLayout->addWidget(field);
    auto* addressError = new KitLabel(QString(), 13, Tokens::fg, QFont::Normal, list);
    addressError->setObjectName(QStringLiteral("error"));
    addressError->setColourSource(&ThemeResolver::systemRed);
    addressError->setWrapping(true);
    addressError->setAlignment(Qt::AlignHCenter);
    listLayout->addWidget(addressError);
    layout->addWidget(list);
    layout->addStretch();
    // An address that names no machine is refused here, before any key is
    // asked for; the refusal shows until the address changes.
    auto refusedHost = std::make_shared<std::optional<QString>>();
    KitButton* use = primary(QStringLiteral("Diese verwenden"), [this, refusedHost] {
        if (m_model.hostError()) {
            *refusedHost = m_model.host();
            if (m_refresh)
                m_refresh();
            return;
        }
        m_model.resetTrust();
        m_model.setStep(Step::key);
    });
    layout->addLayout(buttonRow({back(Step::welcome), use}));

    auto shownConsoles = std::make_shared<QList<DiscoveredConsole>>();
    m_refresh = [this, title, rows, rowsLayout, spinner, field, use, shownConsoles, addressError, refusedHost] {
        if (!m_model.consoles().isEmpty())
            title->setText(QStringLiteral("Wir haben deine Konsole gefunden"));
        else if (m_model.isScanning())
            title->setText(QStringLiteral("Wir suchen deine Konsole …"));
        else
            title->setText(QStringLiteral("Keine Konsole gefunden"));
        const std::optional<QString> refusal = m_model.hostError();
        const bool refused = refusal && *refusedHost == m_model.host();
        addressError->setVisible(refused);
        addressError->setText(refused ? QStringLiteral("⚠ ") + *refusal : QString());
        spinner->setVisible(m_model.isScanning());
        use->setEnabled(!m_model.host().isEmpty());
        field->refresh();
        if (*shownConsoles != m_model.consoles()) {
            *shownConsoles = m_model.consoles();
            while (QLayoutItem* item = rowsLayout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const DiscoveredConsole& console : m_model.consoles()) {
                auto* row = new PaintedButton(
                    QSize(100, 38),
                    [this, console](QPainter& painter, const QWidget* widget) {
                        const bool chosen = m_model.selectedHost() == console.ip;
                        const bool ringed = chosen && m_model.manualHost().isEmpty();
                        QColor line = ringed ? ThemeResolver::color(Tokens::accent, widget)
                                             : ThemeResolver::color(Tokens::muted, widget);
                        if (!ringed)
                            line.setAlphaF(0.3);
                        const qreal width = ringed ? 2 : 1;
                        painter.setPen(QPen(line, width));
                        painter.drawRoundedRect(
                            QRectF(widget->rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
                        const QRect text = widget->rect().adjusted(14, 9, -14, -9);
                        painter.setFont(ThemeResolver::font(13, chosen ? QFont::DemiBold : QFont::Normal));
                        painter.setPen(ThemeResolver::color(Tokens::fg, widget));
                        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, console.displayName());
                        painter.setFont(ThemeResolver::monospaceFont(12));
                        painter.setPen(ThemeResolver::color(Tokens::muted, widget));
                        painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, console.ip);
                    },
                    rows);
                row->setObjectName(console.ip);
                connect(row, &QAbstractButton::clicked, this, [this, ip = console.ip] {
                    m_model.setSelectedHost(ip);
                    m_model.setManualHost(QString());
                });
                rowsLayout->addWidget(row);
            }
        }
        for (QWidget* row : rows->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            row->update();
    };
    return page;
}

QWidget* OnboardingView::keyPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    layout->addWidget(header(QStringLiteral("key-fill"), QStringLiteral("Ein Schlüssel für die App"),
                             QStringLiteral("Erzeuge in deiner Konsole unter Einstellungen einen API-Schlüssel – "
                                            "der Bereich heißt meist „API“ oder „Integrationen“ – und füge ihn "
                                            "hier ein.")));
    TokenTextField::Look secure;
    secure.secure = true;
    auto* field = new TokenTextField(
        QStringLiteral("API-Schlüssel"),
        {[this] { return m_model.apiKey(); }, [this](const QString& text) { m_model.setApiKey(text); }}, secure, page);
    field->setObjectName(QStringLiteral("key"));
    m_submittingField = field->editor();
    layout->addWidget(field);
    auto* error = new KitLabel(QString(), 13, Tokens::fg, QFont::Normal, page);
    error->setObjectName(QStringLiteral("error"));
    error->setColourSource(&ThemeResolver::systemRed);
    error->setWrapping(true);
    layout->addWidget(error);
    // No keyring service to keep the key in: said before anything else is
    // walked through.
    auto* keyring =
        new KitLabel(QStringLiteral("⚠ ") + OnboardingModel::keyringMissingText, 13, Tokens::fg, QFont::Normal, page);
    keyring->setObjectName(QStringLiteral("keyring"));
    keyring->setColourSource(&ThemeResolver::systemRed);
    keyring->setWrapping(true);
    layout->addWidget(keyring);
    auto* trust = KitButton::field(QString(), 13, 7, 12, page);
    trust->setObjectName(QStringLiteral("trust"));
    connect(trust, &QAbstractButton::clicked, this,
            [this] { m_model.probeNewCertificate(OnboardingModel::TrustReason::certificateChanged); });
    layout->addWidget(trust, 0, Qt::AlignHCenter);
    auto* browser = KitButton::link(QStringLiteral("Konsole im Browser öffnen"), Tokens::accText, 13, page);
    browser->setObjectName(QStringLiteral("browser"));
    connect(browser, &QAbstractButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + m_model.host())); });
    layout->addWidget(browser, 0, Qt::AlignHCenter);
    layout->addStretch();
    KitButton* backButton = back(Step::console);
    KitButton* connectButton = primary(QString(), [this] { m_model.checkKey(); });
    layout->addLayout(buttonRow({backButton, connectButton}));
    // Return in the field presses "Verbinden", and only while it can be
    // pressed: no check without a key (blanks are none), none beside one
    // still running.
    connect(field->editor(), &QLineEdit::returnPressed, connectButton, [connectButton] {
        if (connectButton->isEnabled())
            connectButton->click();
    });

    m_refresh = [this, field, error, keyring, trust, browser, backButton, connectButton] {
        field->refresh();
        const bool busy = m_model.checking() || m_model.probing();
        error->setVisible(m_model.keyError().has_value());
        error->setText(QStringLiteral("⚠ ") + m_model.keyError().value_or(QString()));
        keyring->setVisible(m_model.keyringMissing());
        trust->setVisible(m_model.certificateChanged());
        trust->setText(m_model.probing() ? QStringLiteral("Prüfe …") : QStringLiteral("Neuem Zertifikat vertrauen"));
        trust->setEnabled(!busy);
        const QUrl url(QStringLiteral("https://") + m_model.host(), QUrl::StrictMode);
        browser->setVisible(url.isValid() && !url.host().isEmpty());
        backButton->setEnabled(!busy);
        connectButton->setText(busy ? QStringLiteral("Prüfe …") : QStringLiteral("Verbinden"));
        connectButton->setEnabled(m_model.canCheckKey());
    };
    return page;
}

QWidget* OnboardingView::camerasPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const QString heading = QStringLiteral("Welche Kameras sollen sich melden?");
    page->setAccessibleName(heading);
    layout->addWidget(centredText(heading, 17, Tokens::fg, QFont::Bold, page));

    auto* empty = new QWidget(page);
    auto* emptyLayout = new QVBoxLayout(empty);
    // The text and its button stay together in the middle.
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(centredText(QStringLiteral("Keine Kameras gefunden. Prüfe, ob Protect läuft und der "
                                                      "Schlüssel Zugriff auf Kameras hat."),
                                       13, Tokens::muted, QFont::Normal, empty));
    auto* reload = KitButton::field(QString(), 13, 7, 12, empty);
    reload->setObjectName(QStringLiteral("reload"));
    connect(reload, &QAbstractButton::clicked, this, [this] { m_model.checkKey(); });
    emptyLayout->addWidget(reload, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    layout->addWidget(empty, 1);

    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own: it scrolls to the control that takes the
    // focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    FocusScroll::follow(scroll);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto* grid = new QWidget;
    auto* gridLayout = new QGridLayout(grid);
    // Room for the focus ring of the tiles at the edges of the scrolled area.
    const int ringRoom = FocusRing::gap + FocusRing::width;
    gridLayout->setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
    gridLayout->setHorizontalSpacing(10);
    gridLayout->setVerticalSpacing(12);
    for (int column = 0; column < 4; ++column)
        gridLayout->setColumnStretch(column, 1);
    // One tile per camera of the list; a new list (a reload that found
    // cameras) lays the tiles out anew.
    auto shownCameras = std::make_shared<std::optional<QList<ProtectCamera>>>();
    KitButton* backButton = back(Step::key);
    KitButton* next = primary(QString(), [this] { m_model.goToTriggers(); });
    const auto layOutTiles = [this, grid, gridLayout, shownCameras, backButton, next] {
        if (*shownCameras == m_model.cameras())
            return;
        *shownCameras = m_model.cameras();
        while (QLayoutItem* item = gridLayout->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                old->hide();
                old->setParent(nullptr);
                old->deleteLater();
            }
            delete item;
        }
        for (int row = 0; row < gridLayout->rowCount(); ++row)
            gridLayout->setRowStretch(row, 0);
        int index = 0;
        for (const ProtectCamera& camera : m_model.cameras()) {
            auto* tile = new PaintedButton(
                QSize(10, 70 + 5 + 18 + 5 + 15),
                [this, camera](QPainter& painter, const QWidget* widget) {
                    const bool selected = m_model.selectedCameraIds().contains(camera.id);
                    const QRectF picture(1.5, 1.5, widget->width() - 3, 67);
                    painter.setOpacity(camera.isConnected ? 1.0 : 0.5);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(QColor(0, 0, 0, 191));
                    painter.drawRoundedRect(picture, 10, 10);
                    if (selected) {
                        const QColor accent = ThemeResolver::color(Tokens::accent, widget);
                        painter.setPen(QPen(accent, 3));
                        painter.setBrush(Qt::NoBrush);
                        painter.drawRoundedRect(picture, 10, 10);
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(accent);
                        const QRectF badge(picture.right() - 23, picture.bottom() - 23, 18, 18);
                        painter.drawEllipse(badge);
                        painter.drawPixmap(badge.adjusted(3, 3, -3, -3).toRect(),
                                           IconSet::pixmap(QStringLiteral("checkmark"), QSize(12, 12), Qt::white,
                                                           widget->devicePixelRatioF()));
                    }
                    painter.setOpacity(1.0);
                    painter.setPen(ThemeResolver::color(Tokens::fg, widget));
                    painter.setFont(ThemeResolver::font(13, QFont::DemiBold));
                    const QFontMetrics metrics(painter.font());
                    painter.drawText(QRect(0, 75, widget->width(), 18), Qt::AlignHCenter | Qt::AlignVCenter,
                                     metrics.elidedText(camera.name, Qt::ElideRight, widget->width()));
                    painter.setPen(ThemeResolver::color(Tokens::muted, widget));
                    painter.setFont(ThemeResolver::font(11));
                    painter.drawText(QRect(0, 98, widget->width(), 15), Qt::AlignHCenter | Qt::AlignVCenter,
                                     camera.hasSpeaker ? QStringLiteral("mit Lautsprecher")
                                                       : QStringLiteral("nur Bild"));
                },
                grid);
            tile->setObjectName(camera.id);
            SelectedState::mark(tile, m_model.selectedCameraIds().contains(camera.id));
            // Read as it shows: the name and the line under it.
            tile->setAccessibleName(
                camera.name + QStringLiteral(", ") +
                (camera.hasSpeaker ? QStringLiteral("mit Lautsprecher") : QStringLiteral("nur Bild")));
            connect(tile, &QAbstractButton::clicked, this, [this, id = camera.id] { m_model.toggleCamera(id); });
            gridLayout->addWidget(tile, index / 4, index % 4);
            tile->show();
            ++index;
        }
        gridLayout->setRowStretch(index / 4 + 1, 1);
        // Tab follows the page down: the tiles, read row by row, come
        // before the buttons under them, also when a reload lays them out
        // after the buttons were made.
        QWidget* previous = nullptr;
        for (QAbstractButton* tile : grid->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            if (previous != nullptr)
                QWidget::setTabOrder(previous, tile);
            previous = tile;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, backButton);
            QWidget::setTabOrder(backButton, next);
        }
    };
    scroll->setWidget(grid);
    grid->setAutoFillBackground(false); // setWidget() turned it on
    layout->addWidget(scroll, 1);

    layout->addLayout(buttonRow({backButton, next}));
    m_refresh = [this, empty, scroll, grid, reload, next, layOutTiles] {
        layOutTiles();
        const bool none = m_model.cameras().isEmpty();
        empty->setVisible(none);
        scroll->setVisible(!none);
        reload->setText(m_model.checking() ? QStringLiteral("Lade …") : QStringLiteral("Erneut laden"));
        reload->setEnabled(!m_model.checking());
        next->setText(QStringLiteral("Weiter mit %1 Kameras").arg(m_model.selectedCameraIds().size()));
        next->setEnabled(!m_model.selectedCameraIds().isEmpty());
        for (QAbstractButton* tile : grid->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            SelectedState::mark(tile, m_model.selectedCameraIds().contains(tile->objectName()));
            tile->update();
        }
    };
    return page;
}

QWidget* OnboardingView::triggersPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    const QString heading = QStringLiteral("Wann soll sich welche Kamera melden?");
    page->setAccessibleName(heading);
    layout->addWidget(centredText(heading, 17, Tokens::fg, QFont::Bold, page));
    const QList<ProtectCamera> picked = m_model.pickedCameras();

    // Follows the chosen camera in place: the switcher the person works
    // with stays, with the keyboard on it.
    std::function<void()> refreshSwitcher;
    if (picked.size() <= 4) {
        // Side by side while every camera's name still fits.
        QList<TokenSegmented::Option> segments;
        for (const ProtectCamera& camera : picked)
            segments.append({camera.id, camera.name});
        // Bound to the chosen tab itself: while it names no picked camera no
        // segment is chosen, though the first camera's chips show below.
        auto* tabs = new TokenSegmented({[this] { return QVariant(m_model.triggerTab()); },
                                         [this](const QVariant& id) { m_model.setTriggerTab(id.toString()); }},
                                        segments, std::nullopt, page);
        tabs->setObjectName(QStringLiteral("switcher"));
        tabs->setAccessibleName(QStringLiteral("Kamera"));
        layout->addWidget(tabs, 0, Qt::AlignHCenter);
        refreshSwitcher = [tabs] { tabs->refresh(); };
    } else {
        auto* switcher = new QComboBox(page);
        switcher->setObjectName(QStringLiteral("switcher"));
        switcher->setAccessibleName(QStringLiteral("Kamera"));
        switcher->setMaximumWidth(260);
        for (const ProtectCamera& camera : picked)
            switcher->addItem(camera.name, camera.id);
        connect(switcher, &QComboBox::activated, this,
                [this, switcher](int index) { m_model.setTriggerTab(switcher->itemData(index).toString()); });
        auto* previous = KitButton::field(QStringLiteral("‹"), 13, 4, 10, page);
        previous->setObjectName(QStringLiteral("previousCamera"));
        previous->setAccessibleName(QStringLiteral("Vorherige Kamera"));
        auto* following = KitButton::field(QStringLiteral("›"), 13, 4, 10, page);
        following->setObjectName(QStringLiteral("nextCamera"));
        following->setAccessibleName(QStringLiteral("Nächste Kamera"));
        auto* count = new KitLabel(QString(), 13, Tokens::muted, QFont::Normal, page);
        // The picked camera shown now; the first while the chosen tab names
        // none.
        const auto position = [switcher] { return std::max(0, switcher->currentIndex()); };
        connect(previous, &QAbstractButton::clicked, this, [this, picked, position] {
            if (position() > 0)
                m_model.setTriggerTab(picked[position() - 1].id);
        });
        connect(following, &QAbstractButton::clicked, this, [this, picked, position] {
            if (position() < int(picked.size()) - 1)
                m_model.setTriggerTab(picked[position() + 1].id);
        });
        auto* switchRow = new QHBoxLayout;
        switchRow->setSpacing(8);
        switchRow->addStretch();
        switchRow->addWidget(previous);
        switchRow->addWidget(switcher);
        switchRow->addWidget(following);
        switchRow->addWidget(count);
        switchRow->addStretch();
        layout->addLayout(switchRow);
        refreshSwitcher = [this, switcher, previous, following, count, position, total = int(picked.size())] {
            switcher->setCurrentIndex(switcher->findData(m_model.triggerTab()));
            previous->setEnabled(position() > 0);
            following->setEnabled(position() < total - 1);
            count->setText(QStringLiteral("%1 von %2").arg(position() + 1).arg(total));
        };
    }

    // Each picked camera's help text and chips, made once with the page;
    // only the current camera's show. Another camera shows its chips as they
    // are: nothing is made anew, so nothing is told to a screen reader as
    // changed.
    QList<std::pair<QString, QList<QWidget*>>> parts;
    for (const ProtectCamera& camera : picked) {
        auto* help = centredText(QStringLiteral("Tippe an, was bei ") + camera.name +
                                     QStringLiteral(" ein Popup auslöst. Zu sehen ist, was in Protect für diese "
                                                    "Kamera eingeschaltet ist."),
                                 13, Tokens::muted, QFont::Normal, page);
        const QString id = camera.id;
        auto* chips = new TriggerChips(camera,
                                       {[this, id] { return m_model.triggersFor(id); },
                                        [this, id](const TriggerKindSet& kinds) { m_model.setTriggers(id, kinds); }},
                                       TriggerChips::Size::regular, page);
        for (QWidget* part : {static_cast<QWidget*>(help), static_cast<QWidget*>(chips)}) {
            part->hide();
            layout->addWidget(part);
        }
        parts.append({id, {help, chips}});
    }
    layout->addStretch();
    layout->addLayout(
        buttonRow({back(Step::cameras), primary(QStringLiteral("Weiter"), [this] { m_model.setStep(Step::travel); })}));
    m_refresh = [this, refreshSwitcher, parts] {
        refreshSwitcher();
        const std::optional<ProtectCamera> current = m_model.currentTriggerCamera();
        const QString shown = current ? current->id : QString();
        // The parts that go first, so that the page never holds two cameras'.
        for (const bool show : {false, true}) {
            for (const auto& [id, widgets] : parts) {
                if ((id == shown) != show)
                    continue;
                for (QWidget* widget : widgets)
                    widget->setVisible(show);
            }
        }
    };
    return page;
}

QWidget* OnboardingView::travelPage()
{
    auto finish = [this] { m_model.finish(); };
    if (m_travelPage)
        return m_travelPage(finish, this);
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addStretch();
    const QString heading = QStringLiteral("Auch unterwegs?");
    page->setAccessibleName(heading);
    layout->addWidget(centredText(heading, 20, Tokens::fg, QFont::Bold, page));
    layout->addWidget(centredText(QStringLiteral("Lege auf deinem Gateway einen WireGuard-Server an, füge einen "
                                                 "Client für diesen Computer hinzu und lade dessen Datei herunter. Die "
                                                 "App nutzt den Tunnel nur für sich."),
                                  12, Tokens::muted, QFont::Normal, page));
    layout->addStretch();
    auto* later = KitButton::field(QStringLiteral("Später"), 13, 7, 12, page);
    later->setObjectName(QStringLiteral("later"));
    connect(later, &QAbstractButton::clicked, this, finish);
    layout->addLayout(buttonRow({later, primary(QStringLiteral("Fertig"), finish)}));
    return page;
}
