#pragma once

#include "Models/PopupPosition.h"
#include "Services/Popup/PopupPresenter.h"
#include "Views/Popup/MiniatureStackPresenter.h"
#include "Views/Popup/PopupWindow.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class CropSelectionWindow;
class PopupCoordinator;
class QScreen;
class QtMiniaturePlatform;
class SettingsStore;

// The popup windows: builds, places and closes them on the popup
// coordinator's orders, stacks the full popups at the screen edge, hands
// the miniatures to their stack presenter and tells the coordinator when a
// window has closed. It decides nothing about events, and keeps no list of
// popups: what it holds of one (the window, where the stack sent it, its
// miniature card) is on the coordinator's entry of the popup.
//
// One window of the layout mode's kind is kept made ahead, empty and
// hidden (see PopupWindow::fill): an event's popup takes it, so the event
// only fills it in and shows it, and the next one is made when the
// application is idle again, after the popup's first picture.
//
// Somewhat long because it also stacks the full popups and follows the
// screens as they come, go and change size.
class PopupController
    : public QObject
    , public PopupPresenter {
    Q_OBJECT
public:
    struct Environment {
        PopupCoordinator& coordinator;
        // Read for the layout: screen, margin, side, miniature volume.
        SettingsStore& settings;
        // What every popup window is built with (router, desktop, …); its
        // timers also run the miniature column.
        PopupWindow::Services windowServices;
        // The screen popups go to; null when there is no screen at all.
        // Nothing: the screen the settings choose.
        std::function<QScreen*()> targetScreen;
        // Opens the settings window on a camera entry.
        std::function<void(const QUuid& entryId)> openCameraSettings;
        // The desktop asks for reduced motion; read at every decision.
        // Empty: never.
        std::function<bool()> reduceMotion;
    };

    static constexpr double stackGap = 12.0;
    static constexpr double minimumPopupHeight = 160.0;

    // Carries out `environment.coordinator`'s orders from now on.
    explicit PopupController(Environment environment, QObject* parent = nullptr);
    ~PopupController() override;

    // The popups the coordinator holds open, the crop selection included.
    int popupCount() const;
    // The popup windows, oldest first (a crop selection is none of them).
    QList<PopupWindow*> windows() const;
    // The crop selection that is open; null while none is.
    CropSelectionWindow* cropSelection() const;
    // The presenter of the miniature popups; made on first use.
    MiniatureStackPresenter& miniatures();
    // The window made ahead for the next popup; null while none is ready.
    const PopupWindow* preparedWindow() const { return m_prepared.get(); }

    // PopupPresenter
    std::optional<QRect> visibleArea() const override;
    void openPopup(const PopupOrder& order) override;
    bool openCropPopup(const CropPopupOrder& order) override;
    void restartAutoClose(const QUuid& id, double seconds) override;
    void closePopup(const QUuid& id) override;
    void closeAtOnce(const QUuid& id) override;
    WindowState windowState(const QUuid& id) const override;
    void settingChanged(Change change) override;

signals:
    // A popup window was built and shown.
    void popupOpened(PopupWindow* window);

private:
    // What the controller holds of one open popup: a popup window, or the
    // crop selection's window.
    struct PopupView : PopupPresenter::View {
        ~PopupView() override;
        std::unique_ptr<PopupWindow> window;
        std::unique_ptr<CropSelectionWindow> crop;
        // Where the stack last sent a full popup.
        std::optional<QRect> targetFrame;
        // A miniature's card in the column.
        MiniatureStackPresenter::Card card;
    };

    PopupView* viewOf(const QUuid& id) const;
    PopupWindow* windowOf(const QUuid& id) const;
    // Takes the built window onto the popup's entry; false when the
    // coordinator holds no such popup (the window is then dropped).
    bool attach(const QUuid& id, std::unique_ptr<PopupWindow> window);
    CropSelectionWindow* cropOf(const QUuid& id) const;
    // Where a stack of full popups of `sizes` goes on `screen`.
    QList<QRect> stackFrames(const QList<QSize>& sizes, PopupPosition side, const QScreen& screen) const;
    bool reduceMotion() const;
    bool isLeaving(const QUuid& id) const;
    void relayout();
    MiniatureStackPresenter::Environment miniatureEnvironment() const;
    void removePopup(const QUuid& id);
    // The window for a popup of `config`: the prepared one when it is of
    // the kind, else a new one.
    std::unique_ptr<PopupWindow> makeWindow(PopupWindow::Config config);
    // Makes a window ahead for the next popup, when the event loop is idle.
    void prepareWhenIdle();
    void prepareWindow();

    Environment m_env;
    // The miniature platform outlives the presenter it serves.
    std::unique_ptr<QtMiniaturePlatform> m_miniaturePlatform;
    std::unique_ptr<MiniatureStackPresenter> m_miniatures;
    std::unique_ptr<PopupWindow> m_prepared;
    QTimer m_prepareTimer;
};
