#pragma once

// How a public profile's links and names are shown: the site a link points at (its chip's
// colour, icon and default label), the file name of a site's cached icon, and the initials of
// an avatar.

#include "core/social/profile_records.h"

#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// The sites a profile link is recognised as, in the order they are tried.
enum class LinkSiteType { youtube, patreon, twitter, instagram, tiktok, twitch, discord, reddit, other };

// "LinkSiteType.youtube" and so on.
std::string toString(LinkSiteType type);

// The lower-cased host of an address; the empty text for an address without a scheme and
// authority; none when the address cannot be read at all (a bad port, an unclosed "[", a blank).
std::optional<std::string> linkHost(std::string_view url);

// The first site whose domain the lower-cased host contains (a substring test, so any host
// ending in "x.com" is Twitter's); `other` when none does or the address cannot be read.
LinkSiteType detectSiteType(std::string_view url);

// The site's own name ("YouTube", ...); empty for `other`.
std::string siteName(LinkSiteType type);

// A chip's label: the link's own label, else the site's name, else the address's host (empty
// for an address without a scheme), else "Link" for an address that cannot be read.
std::string profileLinkLabel(const ProfileLink& link);

// The cache file name of a host's icon, without its ending: every character that is not an
// ASCII letter, a digit, "." or "-" becomes "_".
std::string faviconCacheFilename(std::string_view host);

// An avatar's initials: the words of the name (split at white space); none without a word; one
// word gives its first two characters, two or more the first character of the first two
// words; upper-cased. Characters are whole UTF-8 sequences.
std::optional<std::string> profileInitials(std::string_view name);

}  // namespace tallyhorn
