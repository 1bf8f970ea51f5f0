#pragma once

#include <QWidget>

#include <functional>

class FirstMouseButton;

// The bar of the crop mode at the popup's top-right corner: "Abbrechen"
// and "Speichern".
class CropActionBarView : public QWidget {
    Q_OBJECT

public:
    explicit CropActionBarView(QWidget* parent = nullptr);

    std::function<void()> onCancel;
    std::function<void()> onSave;

    FirstMouseButton* cancelButton() const { return m_cancel; }
    FirstMouseButton* saveButton() const { return m_save; }

private:
    FirstMouseButton* m_cancel;
    FirstMouseButton* m_save;
};
