#pragma once

#include "Views/Popup/CropActionBarView.h"
#include "Views/Popup/CropSelectionView.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Popup/LoadingLabel.h"
#include "Views/Popup/PopupNoticeView.h"
#include "Views/Video/LiveVideoView.h"

#include <QLabel>
#include <QList>

#include <algorithm>

// The views of a crop selection window as a test finds them: a button by
// the text it shows, a view of which the window has one by its type, a
// notice by its object name.
struct CropParts {
    // The editor the selection is drawn in, over all of the picture.
    static CropSelectionView* editor(const CropSelectionWindow& window)
    {
        return window.findChild<CropSelectionView*>();
    }
    // The bar at the top-right corner that holds the two buttons.
    static CropActionBarView* actionBar(const CropSelectionWindow& window)
    {
        return window.findChild<CropActionBarView*>();
    }
    static FirstMouseButton* button(const CropSelectionWindow& window, const QString& text)
    {
        const QList<FirstMouseButton*> buttons = window.findChildren<FirstMouseButton*>();
        const auto found = std::find_if(buttons.cbegin(), buttons.cend(),
                                        [&text](const FirstMouseButton* button) { return button->text() == text; });
        return found != buttons.cend() ? *found : nullptr;
    }
    static FirstMouseButton* saveButton(const CropSelectionWindow& window)
    {
        return button(window, QStringLiteral("Speichern"));
    }
    static FirstMouseButton* cancelButton(const CropSelectionWindow& window)
    {
        return button(window, QStringLiteral("Abbrechen"));
    }
    static LiveVideoView* video(const CropSelectionWindow& window) { return window.findChild<LiveVideoView*>(); }
    static QLabel* loadingLabel(const CropSelectionWindow& window) { return window.findChild<LoadingLabel*>(); }
    // Centred: the stream cannot be reached.
    static PopupNoticeView* streamNotice(const CropSelectionWindow& window)
    {
        return window.findChild<PopupNoticeView*>(QStringLiteral("streamNotice"));
    }
    // Under the bar: the stream plays no picture, or its pictures stopped.
    static PopupNoticeView* pictureNotice(const CropSelectionWindow& window)
    {
        return window.findChild<PopupNoticeView*>(QStringLiteral("pictureNotice"));
    }
};
