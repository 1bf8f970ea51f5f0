#pragma once

#include "Services/Onboarding/OnboardingModel.h"

#include <memory>

// Makes the wizard's model, a fresh one each time the wizard opens, over the
// console, routing and settings access the application context holds.
class OnboardingModelFactory {
public:
    OnboardingModelFactory(OnboardingConsole& console, OnboardingRouting& routing, OnboardingSettings& settings);

    // A model readied for a wizard that opens at `start` (see
    // OnboardingModel::openAt).
    std::unique_ptr<OnboardingModel> make(OnboardingModel::Step start) const;

private:
    OnboardingConsole& m_console;
    OnboardingRouting& m_routing;
    OnboardingSettings& m_settings;
};
