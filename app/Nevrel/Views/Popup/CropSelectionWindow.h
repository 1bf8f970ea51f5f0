#pragma once

#include "Models/CameraCrop.h"
#include "Views/Video/LiveVideoView.h"

#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ConnectionRouter;
class CropActionBarView;
class CropSelectionView;
class DesktopWindow;
class PopupEscapeKey;
class PopupNoticeView;
class QLabel;
class TunnelController;

// The window in which the user picks a camera's crop: the camera's live
// picture, uncropped, with the crop editor over all of it and a bar with
// "Abbrechen" and "Speichern" at its top-right corner. It floats like a
// popup (never takes the keyboard, on every workspace, above the others)
// and stands where a full popup of the camera would, but it is no popup:
// no overlay, no auto-close, no zoom, and nothing lies between the pointer
// and the editor. Escape (with the pointer on it) cancels.
//
// Life: build it, place it, `show()` and `startPlayback()`. It closes on
// "Speichern" (with a usable selection), "Abbrechen", Escape and its
// owner's `closePopup()`; `finishClose()` stops the picture, hides the
// window and emits `closed()` once. The owner deletes it later
// (`deleteLater()`).
//
// Main thread only. Every callback it hands out holds it weakly.
class CropSelectionWindow : public QWidget {
    Q_OBJECT

public:
    struct Config {
        // The window's size: the picture's, to which the crop is relative.
        QSize size;
        QString streamURL;
        // A saved crop and the selection's size in points.
        std::function<void(const CameraCrop&, QSizeF)> onSave;
        // The user cancelled ("Abbrechen", Escape).
        std::function<void()> onCancel;
    };

    // What the window is built with, passed in by its owner.
    struct Services {
        // Required, like `tunnel`, `desktop`, `playerFactory` and `timers`.
        ConnectionRouter* router = nullptr;
        // Its connection resets make the picture reconnect.
        TunnelController* tunnel = nullptr;
        DesktopWindow* desktop = nullptr;
        // Empty: Escape reaches the window only as a key sent to it.
        QPointer<PopupEscapeKey> escapeKey;
        LiveVideoView::PlayerFactory playerFactory;
        // The picture's watchdogs run on them.
        Timers* timers = nullptr;
        // Watchdog of the picture's first frame (tests shorten it).
        std::optional<LiveVideoView::WatchdogTiming> watchdogTiming;
    };

    CropSelectionWindow(Config config, Services services);
    ~CropSelectionWindow() override;

    // Starts the live picture.
    void startPlayback();
    // Closes the window without saving (the owner's close, as for a popup).
    void closePopup();
    void finishClose();

    // It has closed (a crop selection closes at once).
    bool isClosing() const { return m_closed; }

signals:
    // The window has closed (once).
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // "Abbrechen": tells `Config::onCancel`, then closes.
    void cancel();
    void layoutViews();
    void selectionChanged();
    void save();
    // Escape belongs to the window while the pointer is on it.
    void pointerOn(bool inside);
    void firstPicture();
    void showNotice(PopupNoticeView& notice, const QString& text, bool persistent);

    Config m_config;
    Services m_services;
    bool m_closed = false;
    bool m_streamConnected = false;

    LiveVideoView* m_player = nullptr;
    QLabel* m_loadingLabel = nullptr;
    CropSelectionView* m_selection = nullptr;
    PopupNoticeView* m_streamNotice = nullptr;
    PopupNoticeView* m_pictureNotice = nullptr;
    CropActionBarView* m_bar = nullptr;
    QWidget* m_ring = nullptr;
};
