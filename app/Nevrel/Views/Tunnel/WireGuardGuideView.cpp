#include "Views/Tunnel/WireGuardGuideView.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

class StepNumber : public QWidget {
public:
    StepNumber(int number, QWidget* parent)
        : QWidget(parent)
        , m_number(number)
    {
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeResolver::color(Tokens::accent, this));
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        painter.setFont(ThemeResolver::font(12, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

// A wrapping text that is as tall as its lines at the width it is given: its
// height follows its width, so the layout puts no slack around its lines.
KitLabel* paragraph(const QString& text, QWidget* parent)
{
    auto* label = new KitLabel(text, 12, Tokens::muted, QFont::Normal, parent);
    label->setWrapping(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

} // namespace

const QList<WireGuardGuideView::GuideStep>& WireGuardGuideView::steps()
{
    static const QList<GuideStep> list{
        {QStringLiteral("WireGuard-Server anlegen"),
         QStringLiteral("Öffne in der Oberfläche deines Gateways die Einstellungen → VPN → VPN-Server und lege einen "
                        "Server vom Typ „WireGuard“ an. Andere Router bieten das meist unter „VPN“ oder "
                        "„Fernzugang“.")},
        {QStringLiteral("Client für diesen Computer hinzufügen"),
         QStringLiteral("Füge dem Server einen Client (Peer) hinzu, etwa „Laptop Nevrel“. Lege für jedes Gerät einen "
                        "eigenen Client an.")},
        {QStringLiteral("Von außen erreichbar machen"),
         QStringLiteral("Der Server braucht eine feste öffentliche Adresse oder einen DynDNS-Namen. Ein Gateway mit "
                        "eingebautem VPN-Server öffnet seinen Port (Standard: UDP 51820) selbst. Sitzt davor ein "
                        "weiterer Router, leite dort UDP 51820 an das Gateway weiter.")},
        {QStringLiteral("Datei herunterladen"),
         QStringLiteral("Lade die Konfiguration des Clients als .conf-Datei herunter – meist über „Herunterladen“ beim "
                        "Client.")},
        {QStringLiteral("In der App ablegen"),
         QStringLiteral("Zieh die Datei auf „WireGuard-Datei hier ablegen“ oder klick auf das Feld und wähle sie aus "
                        "(ein Rechtsklick darauf bietet auch „Aus Zwischenablage einfügen“). Der Schlüssel liegt "
                        "danach im Passwortspeicher deiner Sitzung und nie im Konfigurations-Export.")},
    };
    return list;
}

QString WireGuardGuideView::closingNote()
{
    return QStringLiteral(
        "Die App nutzt den Tunnel nur für ihre eigenen Verbindungen zur Konsole. Dein übriger "
        "Datenverkehr bleibt, wie er ist – ein VPN in den Netzwerkeinstellungen des Systems ist nicht nötig. Zu "
        "Hause verbindet sich die App direkt.");
}

WireGuardGuideView::WireGuardGuideView(QWidget* parent)
    : QDialog(parent)
{
    setFixedSize(520, 500);
    setModal(true);
    // Its heading is inside; a screen reader names the dialog by it.
    const QString heading = QStringLiteral("WireGuard einrichten");
    setAccessibleName(heading);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new KitLabel(heading, 20, Tokens::fg, QFont::Bold, this);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(24, 20, 24, 12);
    titleRow->addWidget(title);
    layout->addLayout(titleRow);
    layout->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The steps are text only: the keys scroll them, and a ring shows when
    // they have the keys. They have them when the guide opens: a screen
    // reader names them by the heading above them.
    FocusRing::track(scroll, 0);
    scroll->setAccessibleName(heading);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    bodyLayout->setSpacing(14);
    int number = 1;
    for (const GuideStep& step : steps()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new StepNumber(number++, body), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(new KitLabel(step.title, 13, Tokens::fg, QFont::DemiBold, body));
        texts->addWidget(paragraph(step.text, body));
        row->addLayout(texts, 1);
        bodyLayout->addLayout(row);
    }
    auto* note = paragraph(closingNote(), body);
    note->setContentsMargins(0, 4, 0, 0);
    bodyLayout->addWidget(note);
    bodyLayout->addStretch();
    scroll->setWidget(body);
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addStretch();
    auto* close = KitButton::accent(QStringLiteral("Schließen"), 13, 6, 14, this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    layout->addLayout(footer);
}

void WireGuardGuideView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeResolver::color(Tokens::win, this));
}

void WireGuardGuideView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WireGuardGuideView::present(QPointer<WireGuardGuideView>& sheet, QWidget* window)
{
    if (sheet) {
        sheet->raise();
        return;
    }
    auto* guide = new WireGuardGuideView(window);
    guide->setAttribute(Qt::WA_DeleteOnClose);
    sheet = guide;
    guide->open();
}
