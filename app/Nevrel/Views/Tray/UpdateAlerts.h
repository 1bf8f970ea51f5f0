#pragma once

#include "Services/Update/UpdatePrompter.h"

// The update prompts as modal message boxes.
class UpdateAlerts : public UpdateDialogs {
public:
    bool hasModalWindow() const override;
    bool confirmUpdate(const QString& message, const QString& informative) override;
    void showUpdateError(const QString& message) override;
};
