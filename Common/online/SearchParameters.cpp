/*
 * Compares two searches by tying references to their fields into tuples, so a field missing from
 * the tie would be ignored by both comparison operators.
 */
#include "online/SearchParameters.h"

#include <tuple>

namespace
{
auto fields (const SearchParameters& p)
{
    return std::tie (p.search, p.auxText, p.platform, p.artist, p.artistId, p.genre, p.packName, p.packId, p.auxLow,
                     p.auxHigh, p.bpmLow, p.bpmHigh, p.type, p.online, p.local, p.ownedOnly, p.page, p.pages,
                     p.searchType);
}
} // namespace

bool SearchParameters::operator== (const SearchParameters& other) const { return fields (*this) == fields (other); }
