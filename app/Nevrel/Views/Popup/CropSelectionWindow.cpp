#include "Views/Popup/CropSelectionWindow.h"

#include "Views/Popup/CropActionBarView.h"
#include "Views/Popup/CropSelection.h"
#include "Views/Popup/CropSelectionView.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Popup/PopupNoticeView.h"

#include <QPointer>

namespace {

PopupWindow::Config cropMode(PopupWindow::Config config)
{
    config.cropSelectionMode = true;
    config.showsOverlay = false;
    config.order.miniature = false;
    return config;
}

} // namespace

CropSelectionWindow::CropSelectionWindow(Config config, Services services)
    : PopupWindow(cropMode(config), std::move(services))
    , m_onSave(std::move(config.onCropSave))
    , m_onCancel(std::move(config.onCropCancel))
    , m_selection(new CropSelectionView(this))
    , m_bar(new CropActionBarView(this))
{
    // Over the picture, under the notices and the ring.
    m_selection->stackUnder(streamNotice());
    m_bar->stackUnder(streamNotice());

    m_bar->saveButton()->setEnabled(false);
    const QPointer<CropSelectionWindow> self(this);
    m_selection->onSelectionChanged = [self] {
        if (CropSelectionWindow* window = self.data())
            window->selectionChanged();
    };
    m_bar->onCancel = [self] {
        if (CropSelectionWindow* window = self.data())
            window->cancel();
    };
    m_bar->onSave = [self] {
        if (CropSelectionWindow* window = self.data())
            window->save();
    };
    layoutCrop();
}

CropSelectionWindow::~CropSelectionWindow() = default;

void CropSelectionWindow::handleEscape()
{
    cancel();
}

void CropSelectionWindow::resizeEvent(QResizeEvent* event)
{
    PopupWindow::resizeEvent(event);
    layoutCrop();
}

void CropSelectionWindow::layoutCrop()
{
    const QRect area = rect();
    m_selection->setGeometry(area);
    const QSize bar = m_bar->sizeHint();
    m_bar->setGeometry(area.width() - 8 - bar.width(), 8, bar.width(), bar.height());
}

void CropSelectionWindow::selectionChanged()
{
    m_bar->saveButton()->setEnabled(CropSelection::isUsable(m_selection->cropRect()));
}

void CropSelectionWindow::save()
{
    const std::optional<CameraCrop> crop = m_selection->normalizedCrop();
    if (!crop)
        return;
    if (m_onSave)
        m_onSave(*crop, m_selection->cropRect().size());
    closePopup();
}

void CropSelectionWindow::cancel()
{
    if (m_onCancel)
        m_onCancel();
    closePopup();
}
