#pragma once

#include "Models/CameraAction.h"
#include "Models/SavedCameraZoom.h"
#include "Platform/Timers.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Popup/PopupAutoClose.h"
#include "Services/Popup/PopupCloseHook.h"
#include "Services/Popup/PopupOrder.h"
#include "Services/Popup/PopupOverlayContent.h"
#include "Services/Popup/StillsFallback.h"
#include "Services/Popup/ZoomMemory.h"
#include "Services/Sound/PlayStart.h"
#include "Views/Video/LiveVideoView.h"

#include "AppCore/AutoCloseClock.h"
#include "AppCore/Date.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ActionPillView;
class CircleIconButton;
class ClickCatchingView;
class ConnectionRouter;
class TunnelController;
struct WebhookMapping;
class DesktopWindow;
class MiniatureCard;
class OverlayChipView;
class PassthroughView;
class PopupEscapeKey;
class PopupMuteMenuView;
class PopupHold;
class PopupNoticeView;
class PopupRingView;
class PopupWorkService;
class PopupTalkSlot;
class QGraphicsOpacityEffect;
class QLabel;
class QMessageBox;
class StillPictureView;

// The floating window of one camera's popup: the live video over a still
// picture, and an overlay of round controls (close, mute with its menu,
// settings), the name-and-time chip and the action pill. It never takes the
// keyboard focus and shows without activating the application.
//
// Two kinds:
// - full: placed in the popup stack by the controller;
// - miniature: a compact card at the screen edge (MiniatureCard) that the
//   miniature stack presenter expands on hover and slides in and out; all
//   content sits on the card.
// A camera's crop selection is a window of its own (CropSelectionWindow).
//
// Life: build it, place it (`setGeometry`/`move` in Qt global coordinates,
// see ScreenGeometry), `startPlayback()` and `show()` (the stream connects
// while the window maps when playback starts first). A window may also be
// made ahead of its popup, empty and hidden, and given its popup later with
// `fill()`: the slow part of the building (the views, the native window,
// styles) is then done before the event comes. It closes itself
// (auto-close, close button, right click, Escape, a mute pick) through
// `closePopup()`: with a `closeInterceptor` set (the
// presenter's slide-out) that close hook may take the close and later call
// `finishClose()`; otherwise `finishClose()` runs at once. `finishClose()`
// stops everything, hides the window and emits `closed()` exactly once.
// The owner deletes the window later (`deleteLater()`); nothing in here
// deletes it.
//
// Its mechanisms are helpers it composes: the stream and its watchdogs
// (LiveStream, in its LiveVideoView), the auto-close (PopupAutoClose), the
// stills (StillsFallback), the zoom (VideoZoom, ZoomMemory) and a
// miniature's card (MiniatureCard). What stays here is longer than a class should be,
// for a reason: building, stacking and laying out its some thirty views for
// both kinds, and the wiring between them and the window's life (hover,
// holds, Escape, closing), which is one piece.
//
// Main thread only. Every callback it hands out holds it weakly.
class PopupWindow : public QWidget {
    Q_OBJECT

public:
    using SnapshotSource = StillsFallback::Source;
    using ActionTrigger =
        std::function<void(const CameraAction&, QObject* context, CameraActionRunner::Completion done)>;
    // Starts the announcement through the camera entry; none when the sound
    // library has no announcement of that id.
    using AnnouncementPlayer = std::function<std::optional<PlayStart>(const QUuid& soundId, const QUuid& entryId)>;
    // Asks "„title“ ausführen?"; true for "Ausführen".
    using Confirmation = std::function<bool(QWidget* popup, const QString& title)>;

    // What the window is made of; the controller fills one per popup.
    struct Config {
        // What the popup shows and offers, as the coordinator ordered it
        // (its camera entry: what its buttons started is listed under it
        // when the popup cannot show the result by the time it comes).
        PopupOrder order;
        // Whether the popup shows `order.overlay`: the close button, the
        // chip, the menus and talk.
        bool showsOverlay = false;
    };

    // The services a popup uses, passed in by its owner.
    struct Services {
        // Required, like `tunnel`, `playerFactory` and `timers`.
        ConnectionRouter* router = nullptr;
        // Its connection resets make the video reconnect.
        TunnelController* tunnel = nullptr;
        // Sends the buttons' requests, which outlive the popup. Empty: an
        // action reports that it could not be sent.
        PopupWorkService* work = nullptr;
        DesktopWindow* desktop = nullptr;
        // Empty: Escape reaches a popup only as a key sent to its window.
        // Watched: the shell lets go of it before the last popups are deleted.
        QPointer<PopupEscapeKey> escapeKey;
        // Makes the video's players.
        LiveVideoView::PlayerFactory playerFactory;
        // The application's timers: the video's watchdogs, the auto-close,
        // the stills and the zoom's saving run on them.
        Timers* timers = nullptr;
        // Empty: the system clock.
        std::function<Date()> clock;
        // Empty: no talk controls / no camera-sound button.
        std::function<std::unique_ptr<PopupTalkSlot>(const PopupTalkContent&)> makeTalkControls;
        std::function<QWidget*(const PopupSoundContent&)> makeSoundButton;
        // Empty: `work`.
        ActionTrigger triggerAction;
        // Empty: no announcement is ever known (the sound result is "nothing tried").
        AnnouncementPlayer playAnnouncement;
        // Empty: a modal question box.
        Confirmation confirm;
        // Watchdog of the video's first picture (tests shorten it).
        std::optional<LiveVideoView::WatchdogTiming> watchdogTiming;
    };

    // A window of this popup, ready to be placed and shown.
    PopupWindow(Config config, Services services);
    // An empty window of the kind (miniature or full popup): its views are
    // built and laid out, its native window made and polished, and it stays
    // hidden until `fill()` gives it its popup.
    PopupWindow(Services services, bool miniature);
    ~PopupWindow() override;

    // Gives a window made empty its popup, once; it then is the window the
    // config would have built. A config of the other kind (miniature or not)
    // is refused.
    void fill(Config config);

    bool isMiniature() const { return m_config.order.miniature; }
    bool isClosing() const { return m_closing; }

    // --- Used by the miniature stack presenter ---

    // A miniature's card, which folds, expands and slides; none for a full
    // popup.
    MiniatureCard* miniatureCard() const { return m_miniatureCard.get(); }

    // Told when the pointer enters (true) or leaves (false) a miniature's
    // picture (the presenter's expand and collapse requests).
    std::function<void(bool)> onHoverChange;
    // When set, `closePopup()` asks it first: the presenter takes the close,
    // slides the card out and calls `finishClose()`; a close it does not take
    // finishes at once.
    PopupCloseHook closeInterceptor;
    // Decides whether a click on a compact miniature closes it; unset: it does.
    std::function<bool()> compactClickCloses;

    // --- Behaviour used by the controller and the presenter ---

    // Starts the stream's connection now, before the window is placed or
    // shown; `startPlayback()` later applies crop and zoom to it.
    void connectStream();
    // Applies crop and saved zoom and starts the video, unless
    // `connectStream()` already did.
    void startPlayback();
    void closePopup();
    void finishClose();
    void restartAutoClose(double seconds);
    void startAutoCloseClock();
    void setAutoClosePaused(bool paused);
    // The popup must not collapse or close now (a menu is open, talk runs,
    // a question or a dialog it opened is open).
    bool isHeldOpen() const;
    // Something the popup opened (a question, a file dialog) runs its own
    // event loop now; see PopupHold. The owner deletes the popup only after
    // `holdReleased()`.
    bool isHeld() const { return m_holds > 0; }
    // Talk or an announcement of this popup runs.
    bool isTalking() const;
    // Runs `action` once: at once when a picture is shown, else at the
    // first picture or after `timeoutSeconds`, whichever comes first.
    void whenPictureShown(double timeoutSeconds, std::function<void()> action);

    std::optional<AutoCloseClock> miniatureClock() const { return m_autoClose.clock(); }
    // The remembered zoom (its reference width is the presenter's).
    ZoomMemory& zoomMemory() { return m_zoomMemory; }

    // The video, whose stream the miniature presenter sets the volume of.
    LiveVideoView* videoView() const { return m_player; }

    static inline const QString loadingText = QStringLiteral("Stream wird geladen …");
    static inline const QString stillsAV1Text =
        QStringLiteral("Standbilder – AV1 wird nicht unterstützt (Protect: Super Encoding auf „Auto“)");
    static inline const QString stillsText =
        QStringLiteral("Standbilder – Livebild nicht abspielbar (Kamera-Einstellung, z. B. AV1?)");
    // A stream that played and whose pictures stopped: at once, and once
    // stills replace its standing picture.
    static inline const QString stoppedText = QStringLiteral("Livebild angehalten – keine neuen Bilder");
    static inline const QString stillsStalledText =
        QStringLiteral("Standbilder – Livebild angehalten (keine neuen Bilder)");

signals:
    // The window has closed (once).
    void closed();
    // The last hold on the popup ended.
    void holdReleased();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The overlay the popup shows; null without one.
    const PopupOverlayContent* overlayContent() const
    {
        return m_config.showsOverlay ? &m_config.order.overlay : nullptr;
    }
    friend class PopupHold;
    void beginHold();
    void endHold();
    // Stays when other popups close for a new one: talk or an announcement
    // of this popup runs, or it is held. An open menu does not count.
    bool isBusy() const;
    // The person sees the popup's buttons now, and with them the result of
    // what they started: it is open and not a compact miniature card.
    bool showsResults() const;
    // Escape on this popup: closes an open menu, or the popup when none is
    // open.
    void handleEscape();

    // The views every popup of the kind has.
    void setupContent();
    // What the config adds: input wiring, thumbnail and overlay.
    void setupPopupContent();
    void setupOverlay();
    void layoutHost();
    void layoutChrome();
    void fitTalkButton();
    QWidget* host() const;
    QWidget* noticesHost() const;
    Date now() const;

    void firstPicture();
    void markPictureShown();
    void streamUnavailable(const QString& text);
    void pictureStopped();
    void startStills(const QString& notice);
    void stopStills();
    void showStill(const QImage& image);
    void endLoading();

    PopupAutoClose::Kind autoCloseKind() const;

    void pointerMoved(bool inside);
    // Escape belongs to this popup while the pointer is on it.
    void holdEscape(bool inside);
    // Re-reads whether the pointer is on the popup; with `report`, tells it
    // again even when it did not change.
    void refreshPointer(bool report);
    void clicked();
    // Closes the talk or mute menu that is open; false when none is.
    bool closeOpenMenu();
    void updateZoomCursor();
    void scrolled(double delta, QPointF point);
    void magnified(double amount, QPointF point);
    void dragged(QPointF delta);
    void scheduleZoomSave();
    void saveZoom(double scale, QPointF pan);
    double panFactorForRestore();
    double currentVideoWidth() const;
    QPointF toVideoPoint(QPointF clickCatcherPoint) const;

    void muteTapped();
    void settingsTapped();
    void soundToggled(bool enabled, const std::function<void(bool)>& forward);
    void runAction(const CameraAction& action, CircleIconButton* button);
    bool askToRun(const QString& title);
    void placeQuestion(QWidget& box) const;

    // A miniature shown as its compact card.
    bool isCompact() const;
    void compactChanged(bool compact);

    static constexpr QSize defaultSize{320, 180};

    Config m_config;
    Services m_services;
    bool m_filled = false;
    bool m_streamConnected = false;
    bool m_rounded = true;

    std::unique_ptr<MiniatureCard> m_miniatureCard;
    PassthroughView* m_background = nullptr;
    LiveVideoView* m_player = nullptr;
    StillPictureView* m_still = nullptr;
    QGraphicsOpacityEffect* m_stillOpacity = nullptr;
    ClickCatchingView* m_clickCatcher = nullptr;
    PassthroughView* m_chrome = nullptr;
    PassthroughView* m_hintLayer = nullptr;
    PopupRingView* m_ring = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QWidget* m_spinner = nullptr;
    PopupNoticeView* m_streamNotice = nullptr;
    PopupNoticeView* m_stillsNotice = nullptr;

    CircleIconButton* m_closeButton = nullptr;
    CircleIconButton* m_muteButton = nullptr;
    CircleIconButton* m_settingsButton = nullptr;
    OverlayChipView* m_chipView = nullptr;
    PopupMuteMenuView* m_muteMenu = nullptr;
    ActionPillView* m_pill = nullptr;
    std::unique_ptr<PopupTalkSlot> m_talk;

    bool m_closing = false;
    bool m_closed = false;
    bool m_hasPicture = false;
    bool m_streamLoading = true;
    int m_holds = 0;
    QPointer<QMessageBox> m_question;
    QList<std::function<void()>> m_pictureWaiters;

    PopupAutoClose m_autoClose{
        {m_services.timers, [this] { return now(); }, [this] { return isTalking(); }, [this] { closePopup(); }},
        PopupAutoClose::Kind::never};
    StillsFallback m_stills{*m_services.timers, [this](const QImage& image) { showStill(image); }};
    ZoomMemory m_zoomMemory{
        *m_services.timers,
        [this] {
            return ZoomMemory::Zoom{m_player->zoomScale(), m_player->panOffset(), currentVideoWidth()};
        },
        [this](double scale, QPointF pan) { saveZoom(scale, pan); }};
};
