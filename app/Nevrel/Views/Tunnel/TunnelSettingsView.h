#pragma once

#include "Views/Tunnel/Controllers/TunnelSettingsModel.h"
#include "Views/Tunnel/Controllers/WireGuardImport.h"
#include "Views/Tunnel/WireGuardGuideView.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class ImportFeedbackView;
class KitButton;
class KitLabel;
class MenuRunner;
class PopUpField;
class WireGuardDropZone;

// The "Unterwegs" page of the settings window: the tunnel's status and
// test, the stored configuration with replace and mode, or the empty state
// with the drop zone; the last import's feedback, the last test's result,
// the guide and the removal. Shows what its model reads and forwards every
// action to it.
class TunnelSettingsView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        TunnelSetup& setup;
        WireGuardImport::Sources sources;
        std::function<Date()> now;
    };
    // The desktop's file panel and clipboard and the system clock.
    static Services services(TunnelSetup& setup);

    // The page's menus drop through `menus`, which must outlive it.
    TunnelSettingsView(Services services, MenuRunner& menus, QWidget* parent = nullptr);
    ~TunnelSettingsView() override;

    TunnelSettingsModel& model() const { return *m_model; }
    // Parts the tests look at.
    QWidget* statusCard() const { return m_statusCard; }
    QWidget* detailsCard() const { return m_details; }
    QWidget* emptyState() const { return m_empty; }
    WireGuardDropZone* dropZone() const { return m_dropZone; }
    KitButton* testButton() const { return m_testButton; }
    KitButton* replaceButton() const { return m_replace; }
    KitButton* removeButton() const { return m_remove; }
    KitButton* guideButton() const { return m_guide; }
    PopUpField* modeField() const { return m_mode; }
    ImportFeedbackView* feedbackView() const { return m_feedback; }
    KitLabel* testLine() const { return m_testLine; }
    KitLabel* routeProblem() const { return m_routeProblem; }
    KitLabel* statusTitle() const { return m_statusTitle; }
    KitLabel* statusDetail() const { return m_statusDetail; }
    KitLabel* fileName() const { return m_fileName; }
    KitLabel* lastConnection() const { return m_lastConnection; }
    // The remove confirmation and the guide while they are open.
    QMessageBox* removeConfirmation() const { return m_confirm; }
    WireGuardGuideView* guide() const { return m_guideSheet; }

    void showGuide();
    void confirmRemove();
    // "Ersetzen …": the menu of the two import ways.
    void presentReplaceMenu();

private:
    void refresh();

    MenuRunner& m_menus;
    WireGuardImport m_import;
    std::unique_ptr<TunnelSettingsModel> m_model;
    QWidget* m_statusCard;
    KitLabel* m_statusTitle;
    KitLabel* m_statusDetail;
    KitLabel* m_routeProblem;
    KitButton* m_testButton;
    QWidget* m_details;
    KitLabel* m_fileName;
    KitButton* m_replace;
    KitLabel* m_endpoint;
    KitLabel* m_lastConnection;
    PopUpField* m_mode;
    QWidget* m_empty;
    WireGuardDropZone* m_dropZone;
    ImportFeedbackView* m_feedback;
    KitLabel* m_testLine;
    KitButton* m_guide;
    KitButton* m_remove;
    QPointer<QMessageBox> m_confirm;
    QPointer<WireGuardGuideView> m_guideSheet;
};
