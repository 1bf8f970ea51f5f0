/*
 * Builds the page from top to bottom in the constructor and afterwards keeps one part current, the
 * feedback line. An import through the drop zone ends in setFeedback(), which stores the result
 * and calls refresh(); the setup's changed signal leads to the same refresh(). That method asks
 * shownFeedback() which line applies now and hides the view when there is none. The two buttons at
 * the bottom just call the callbacks handed in, so what follows the page is decided by its owner.
 */
#include "Views/Tunnel/OnboardingTunnelStep.h"

#include "Services/Tunnel/Router/TunnelSetup.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ReturnKey.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Tunnel/IconDisc.h"
#include "Views/Tunnel/ImportFeedbackView.h"
#include "Views/Tunnel/WireGuardDropZone.h"
#include "Views/Tunnel/WireGuardGuideView.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

OnboardingTunnelStep::OnboardingTunnelStep(TunnelSetup& setup, WireGuardImport::Sources sources, MenuRunner& menus,
                                           std::function<void()> onLater, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent)
    , m_setup(setup)
    , m_import(setup, std::move(sources))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    layout->addWidget(new IconDisc(TemplateIcon::tabRemote, 64, 30, Tokens::accSoft, Tokens::accText, this), 0,
                      Qt::AlignHCenter);
    const QString heading = QStringLiteral("Auch unterwegs?");
    // The wizard gives the page the keys when it shows: a screen reader
    // names it by its heading.
    setAccessibleName(heading);
    auto* title = new KitLabel(heading, 20, Tokens::fg, QFont::Bold, this);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto* text =
        new KitLabel(QStringLiteral("Lege auf deinem Gateway einen WireGuard-Server an, füge einen Client "
                                    "für diesen Computer hinzu und lade dessen Datei herunter. Die App nutzt den "
                                    "Tunnel nur für sich."),
                     12, Tokens::muted, QFont::Normal, this);
    text->setAlignment(Qt::AlignHCenter);
    text->setWrapping(true);
    layout->addWidget(text);
    // The drop zone reports to the page and not to the feedback view, so a new result passes
    // through setFeedback() and the choice made in shownFeedback().
    m_dropZone = new WireGuardDropZone(
        m_import, menus, [this](const ImportFeedback& feedback) { setFeedback(feedback); }, this);
    layout->addWidget(m_dropZone);
    m_feedbackView = new ImportFeedbackView(this);
    layout->addWidget(m_feedbackView, 0, Qt::AlignHCenter);
    m_guide = KitButton::link(QStringLiteral("Ausführliche Anleitung öffnen"), Tokens::accText, 12, this);
    m_guide->setObjectName(QStringLiteral("guide"));
    connect(m_guide, &QAbstractButton::clicked, this, &OnboardingTunnelStep::showGuide);
    layout->addWidget(m_guide, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    m_later = KitButton::field(QStringLiteral("Später"), 13, 7, 12, this);
    m_later->setObjectName(QStringLiteral("later"));
    m_later->setFixedWidth(126);
    m_done = KitButton::accent(QStringLiteral("Fertig"), 13, 7, 12, this);
    m_done->setObjectName(QStringLiteral("primary"));
    m_done->setFixedWidth(126);
    // Either callback may be empty; the button then does nothing.
    connect(m_later, &QAbstractButton::clicked, this, [onLater = std::move(onLater)] {
        if (onLater)
            onLater();
    });
    connect(m_done, &QAbstractButton::clicked, this, [onDone = std::move(onDone)] {
        if (onDone)
            onDone();
    });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    buttons->addWidget(m_later);
    buttons->addWidget(m_done);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Connected before the first refresh(), which fills the line from what the setup already
    // holds. With `this` as receiver the connection ends with the page.
    connect(&m_setup, &TunnelSetup::changed, this, &OnboardingTunnelStep::refresh);
    refresh();
}

std::optional<ImportFeedback> OnboardingTunnelStep::shownFeedback() const
{
    // Worked out anew at each call from the last import and the current record, so no copy of the
    // record can go stale here.
    return ImportFeedback::forTunnelStep(m_feedback, m_setup.record());
}

void OnboardingTunnelStep::setFeedback(const ImportFeedback& feedback)
{
    m_feedback = feedback;
    refresh();
}

void OnboardingTunnelStep::showGuide()
{
    // m_guideSheet is a QPointer and turns null by itself once the sheet is deleted, so guide()
    // does not return a dangling pointer.
    WireGuardGuideView::present(m_guideSheet, window());
}

void OnboardingTunnelStep::keyPressEvent(QKeyEvent* event)
{
    // Return presses the focused button ("Später", the drop zone, the guide
    // link); elsewhere it is the default action, "Fertig".
    if (ReturnKey::press(event, this, m_done))
        return;
    // Keys that ReturnKey does not take go on to the default handling.
    QWidget::keyPressEvent(event);
}

void OnboardingTunnelStep::refresh()
{
    // With nothing to show, the view is only hidden and keeps its previous text; visibility
    // therefore has to be set each time along with the content.
    const std::optional<ImportFeedback> shown = shownFeedback();
    m_feedbackView->setVisible(shown.has_value());
    if (shown)
        m_feedbackView->setFeedback(*shown);
}
