#pragma once

#include "Views/Popup/PopupWindow.h"

class CropActionBarView;
class CropSelectionView;

// The window in which the user picks a camera's crop: the camera's live
// video with the crop editor over it and a bar with "Abbrechen" and
// "Speichern" at its top-right corner. It has no overlay, never closes by
// itself and keeps no zoom; Escape cancels. It stands where a full popup of
// the camera would.
class CropSelectionWindow : public PopupWindow {
    Q_OBJECT

public:
    // `config.onCropSave` gets the crop and the selection's size in points
    // when the user saves; `config.onCropCancel` is told when the user
    // cancels. Both close the window.
    CropSelectionWindow(Config config, Services services);
    ~CropSelectionWindow() override;

    CropSelectionView* selectionView() const { return m_selection; }
    CropActionBarView* actionBar() const { return m_bar; }

    void handleEscape() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCrop();
    void selectionChanged();
    void save();
    void cancel();

    std::function<void(const CameraCrop&, QSizeF)> m_onSave;
    std::function<void()> m_onCancel;
    CropSelectionView* m_selection = nullptr;
    CropActionBarView* m_bar = nullptr;
};
