#pragma once

#include "Models/CameraAction.h"
#include "Models/CameraCrop.h"
#include "Models/PopupPosition.h"
#include "Models/SavedCameraZoom.h"
#include "Services/Popup/PopupOverlayContent.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// A camera popup the coordinator has decided to open: what the window shows
// and offers. The popup view builds, places and shows it.
struct PopupOrder {
    // An asynchronous source of still pictures: calls `done` once, later,
    // with a picture or none, and not at all once `context` is gone.
    using SnapshotSource = std::function<void(QObject* context, std::function<void(std::optional<QImage>)> done)>;

    QUuid id;
    QUuid entryId;
    QSize size;
    QString streamURL;
    bool soundEnabled = false;
    bool rememberZoom = false;
    std::optional<SavedCameraZoom> initialZoom;
    std::optional<CameraCrop> cropRegion;
    std::optional<QString> thumbnailDataURI;
    double autoCloseSeconds = 0;
    QList<CameraAction> actions;
    // Without the settings button's action: that opens a window, the view's
    // business.
    PopupOverlayContent overlay;
    SnapshotSource snapshotSource;
    // The zoom to remember: scale and pan offset (points, y-up).
    std::function<void(double scale, QPointF pan)> onWillClose;
    bool miniature = false;
    // A miniature that slides in at once instead of waiting for its picture.
    bool slidesInAtOnce = false;
};

// The crop-selection popup of a camera: the uncropped picture with the crop
// editor, where a single full popup of the camera would stand.
struct CropPopupOrder {
    QUuid id;
    QUuid entryId;
    QSize size;
    PopupPosition side = PopupPosition::right;
    QString streamURL;
    // A saved crop, the selection's size and the popup's size, in points.
    std::function<void(const CameraCrop& crop, QSizeF selection, QSizeF reference)> onCropSave;
};
