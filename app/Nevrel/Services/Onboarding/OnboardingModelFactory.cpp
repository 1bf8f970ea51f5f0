/*
 * Hands the same three interfaces by reference to each model, so they must outlive both the
 * factory and its models.
 */
#include "Services/Onboarding/OnboardingModelFactory.h"

OnboardingModelFactory::OnboardingModelFactory(OnboardingConsole& console, OnboardingRouting& routing,
                                               OnboardingSettings& settings)
    : m_console(console)
    , m_routing(routing)
    , m_settings(settings)
{
}

std::unique_ptr<OnboardingModel> OnboardingModelFactory::make(OnboardingModel::Step start) const
{
    auto model = std::make_unique<OnboardingModel>(m_console, m_routing, m_settings);
    // The caller cannot have connected to `changed()` yet, so it must read the state set here from
    // the returned model.
    model->openAt(start);
    return model;
}
