/*
 * Sets the panel's title and keeps the processor pointer without owning it.
 */
#include "online/AccountUI.h"

AccountUI::AccountUI (InternalPlugin* p)
    : ClosablePanel ("My Account", 400, 300)
    , processor (p)
{
}
