#pragma once

#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/ClickCatchingView.h"
#include "Views/Popup/LoadingLabel.h"
#include "Views/Popup/MiniatureCard.h"
#include "Views/Popup/OverlayChipView.h"
#include "Views/Popup/PassthroughView.h"
#include "Views/Popup/PopupMuteMenuView.h"
#include "Views/Popup/PopupNoticeView.h"
#include "Views/Popup/PopupWindow.h"
#include "Views/Popup/SoundMenuView.h"
#include "Views/Popup/SpinnerView.h"
#include "Views/Popup/StillPictureView.h"

#include <QLabel>

#include <memory>

// The views of a popup window as a test finds them: a button by the name a
// screen reader says, a view of which a popup has one by its type, a layer
// by its object name. Null when the popup has none (no overlay, a full
// popup's spinner, a miniature's hint layer only).
struct PopupParts {
    static CircleIconButton* button(const PopupWindow& popup, const QString& name)
    {
        for (CircleIconButton* button : popup.findChildren<CircleIconButton*>()) {
            if (button->accessibleName() == name)
                return button;
        }
        return nullptr;
    }
    static CircleIconButton* closeButton(const PopupWindow& popup)
    {
        return button(popup, QStringLiteral("Schließen"));
    }
    static CircleIconButton* muteButton(const PopupWindow& popup)
    {
        return button(popup, QStringLiteral("Diese Kamera stummschalten"));
    }
    static CircleIconButton* settingsButton(const PopupWindow& popup)
    {
        return button(popup, QStringLiteral("Einstellungen dieser Kamera"));
    }
    // The talk controls' announcement button and its menu.
    static CircleIconButton* announcementButton(const PopupWindow& popup)
    {
        return button(popup, QStringLiteral("Ansage abspielen"));
    }
    static SoundMenuView* announcementMenu(const PopupWindow& popup) { return popup.findChild<SoundMenuView*>(); }
    static OverlayChipView* chip(const PopupWindow& popup) { return popup.findChild<OverlayChipView*>(); }
    static PopupMuteMenuView* muteMenu(const PopupWindow& popup) { return popup.findChild<PopupMuteMenuView*>(); }
    static ActionPillView* actionPill(const PopupWindow& popup) { return popup.findChild<ActionPillView*>(); }
    static StillPictureView* stillView(const PopupWindow& popup) { return popup.findChild<StillPictureView*>(); }
    static ClickCatchingView* clickCatcher(const PopupWindow& popup) { return popup.findChild<ClickCatchingView*>(); }
    static QLabel* loadingLabel(const PopupWindow& popup) { return popup.findChild<LoadingLabel*>(); }
    static QWidget* loadingSpinner(const PopupWindow& popup) { return popup.findChild<SpinnerView*>(); }
    // The popup tells that its stream is loading: "Stream wird geladen …"
    // stands, or a miniature's spinner turns.
    static bool showsLoading(const PopupWindow& popup)
    {
        const auto* spinner = popup.findChild<SpinnerView*>();
        return (spinner != nullptr && spinner->isSpinning()) || !loadingLabel(popup)->isHidden();
    }
    // The popup shows a picture (its thumbnail, a still or the video's
    // first frame): asked as its owner asks it, a wait for the picture ends
    // at once.
    static bool showsPicture(PopupWindow& popup)
    {
        auto shown = std::make_shared<bool>(false);
        popup.whenPictureShown(0, [shown] { *shown = true; });
        return *shown;
    }
    // A miniature's card, which carries all it shows.
    static QWidget* card(const PopupWindow& popup)
    {
        return popup.findChild<QWidget*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly);
    }
    // A miniature's card on its way in or out; a full popup never slides.
    static bool isSliding(const PopupWindow& popup)
    {
        const MiniatureCard* card = popup.miniatureCard();
        return card != nullptr && card->isSliding();
    }
    // Rounded, see-through corners (a compositor runs) or an opaque square.
    static bool hasRoundedCorners(const PopupWindow& popup)
    {
        return popup.testAttribute(Qt::WA_TranslucentBackground);
    }
    // The layer of the controls, over the picture.
    static PassthroughView* chromeLayer(const PopupWindow& popup)
    {
        return popup.findChild<PassthroughView*>(QStringLiteral("chrome"));
    }
    // A miniature shown as its compact card: the picture alone, its
    // controls put away. A full popup never is.
    static bool isCompact(const PopupWindow& popup) { return chromeLayer(popup)->isHidden(); }
    // A miniature's layer of the loading label and the notices.
    static PassthroughView* hintLayer(const PopupWindow& popup)
    {
        return popup.findChild<PassthroughView*>(QStringLiteral("hints"));
    }
    static PopupNoticeView* streamNotice(const PopupWindow& popup)
    {
        return popup.findChild<PopupNoticeView*>(QStringLiteral("streamNotice"));
    }
    static PopupNoticeView* stillsNotice(const PopupWindow& popup)
    {
        return popup.findChild<PopupNoticeView*>(QStringLiteral("stillsNotice"));
    }
};
