#pragma once

// The preset rows a library view has started buying. The purchase itself is the user's (StorePurchases) and
// goes on without the view; while the view exists, a row whose purchase ends bought is marked owned.

#include "online/StorePurchases.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>

class PresetRowsBeingBought
{
public:
    /** Buys the preset and keeps its row; false, and nothing sent, while a purchase of it is under way.
        Message thread. */
    bool start (StorePurchases& purchases, int presetId, juce::ValueTree row)
    {
        if (!purchases.start (StorePurchases::Kind::preset, presetId))
            return false;
        rows[presetId] = row;
        return true;
    }

    /** A purchase changed: its row is marked owned when bought, and forgotten once the purchase has ended.
        Message thread. */
    void changed (const StorePurchases& purchases, StorePurchases::Kind kind, int itemId, bool bought)
    {
        if (kind != StorePurchases::Kind::preset)
            return;
        if (const auto found = rows.find (itemId); found != rows.end())
        {
            if (bought)
                found->second.setProperty ("owned", true, nullptr);
            if (!purchases.isBuying (kind, itemId))
                rows.erase (found);
        }
    }

private:
    std::map<int, juce::ValueTree> rows;
};
