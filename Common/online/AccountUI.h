#pragma once

// The account panel shown in the "My Account" window.

#include "ui/ClosablePanel.h"

class InternalPlugin;

class AccountUI : public ClosablePanel
{
public:
    explicit AccountUI (InternalPlugin* processor);

    InternalPlugin* getProcessor() const noexcept { return processor; }

private:
    InternalPlugin* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
