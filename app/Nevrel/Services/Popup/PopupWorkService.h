#pragma once

#include "Services/Events/CameraActionRunner.h"
#include "Services/Sound/SoundImportResult.h"

#include "AppCore/Date.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class EventLog;
struct CameraAction;
struct WebhookMapping;

// Work a person starts from a popup that may take longer than the popup
// lasts: the request of one of its buttons, and the import of a sound file
// chosen in its announcement menu. The service owns that work, so it goes
// on when the popup closes (its time runs out while the question or the
// file dialog was open, or the request was still under way). Each result
// goes to the popup when the person can see it there; otherwise (the popup
// has gone, or it has shrunk back into a miniature card that shows no
// buttons) it is entered in the recent events of the status panel under
// the popup's camera, a failure with its reason, and the log says what
// happened. Main thread only.
class PopupWorkService : public QObject {
    Q_OBJECT
public:
    struct Environment {
        CameraActionRunner& actions;
        EventLog& log;
        // The camera entry of a popup, at the moment a result comes; none
        // when it has been deleted meanwhile.
        std::function<std::optional<WebhookMapping>(const QUuid& entryId)> mappingForEntry;
        // Empty: the wall clock.
        std::function<Date()> clock;
    };

    // Shows a result in the popup that started the work; answers false when
    // the person cannot see it there: the popup has closed, or it shows no
    // buttons now.
    using ActionShown = std::function<bool(const CameraActionRunner::Result&)>;
    using ImportShown = std::function<bool(const SoundImportResult&)>;

    explicit PopupWorkService(Environment environment, QObject* parent = nullptr);

    // Sends the button's request for the popup of the camera entry. The
    // request outlives the popup; only this service going aborts it.
    void runAction(const CameraAction& action, const QUuid& entryId, ActionShown shown);
    // Follows the import of `fileName`, started from the popup of the
    // camera entry, to its result.
    void followImport(const QUuid& entryId, const QString& fileName, QFuture<SoundImportResult> import,
                      ImportShown shown);

    // The recent-event texts of results their popup could not show; a
    // failure ends with its reason.
    static QString actionDoneText(const QString& title);
    static QString actionFailedText(const QString& title, const QString& reason);
    static QString importDoneText(const QString& name);
    static QString importFailedText(const QString& fileName, const QString& reason);

private:
    void record(const QUuid& entryId, const QString& text);

    Environment m_env;
};
