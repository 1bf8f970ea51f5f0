#pragma once

#include "Views/Tunnel/Controllers/ImportFeedback.h"
#include "Views/Tunnel/Controllers/WireGuardImport.h"
#include "Views/Tunnel/WireGuardGuideView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ImportFeedbackView;
class KitButton;
class MenuRunner;
class TunnelSetup;
class WireGuardDropZone;

// The wizard's last page: offers the WireGuard import for use away from
// home, opens the guide and ends the wizard with "Später" or "Fertig"
// (Return, while no other button has the focus). Its only state is the
// feedback of the last import made here; without one it shows an already
// stored configuration as a success line.
class OnboardingTunnelStep : public QWidget {
    Q_OBJECT
public:
    // The drop zone's menu drops through `menus`, which must outlive the page.
    OnboardingTunnelStep(TunnelSetup& setup, WireGuardImport::Sources sources, MenuRunner& menus,
                         std::function<void()> onLater, std::function<void()> onDone, QWidget* parent = nullptr);

    const std::optional<ImportFeedback>& feedback() const { return m_feedback; }
    // The line shown now: the last import, or the stored configuration.
    std::optional<ImportFeedback> shownFeedback() const;
    void setFeedback(const ImportFeedback& feedback);

    WireGuardDropZone* dropZone() const { return m_dropZone; }
    ImportFeedbackView* feedbackView() const { return m_feedbackView; }
    KitButton* laterButton() const { return m_later; }
    KitButton* doneButton() const { return m_done; }
    KitButton* guideButton() const { return m_guide; }
    WireGuardGuideView* guide() const { return m_guideSheet; }
    void showGuide();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    TunnelSetup& m_setup;
    WireGuardImport m_import;
    std::optional<ImportFeedback> m_feedback;
    WireGuardDropZone* m_dropZone;
    ImportFeedbackView* m_feedbackView;
    KitButton* m_guide;
    KitButton* m_later;
    KitButton* m_done;
    QPointer<WireGuardGuideView> m_guideSheet;
};
