#pragma once
// Web addresses the launcher opens or names. Nothing here is contacted by the
// tests; the update hosts are probed only by the update check.

// Download page of the game patch 1.10.
inline constexpr const char* GamePatchPageURL = "http://www.zandrel-mods.net/files/orvex-patch-1.10/";
// The community forum's mod section (logo Image2).
inline constexpr const char* ForumModSectionURL = "http://www.zandrel-mods.net/forum/viewforum.php?f=12";
// The community forum's domain: "More about this mod" opens a description's
// address only when it lies there.
inline constexpr const char* ForumDomain = "zandrel-mods.net";
// A partner community's web site (logo Image3).
inline constexpr const char* PartnerSiteURL = "http://www.orvex-world.org/";
// Help threads of the forum.
inline constexpr const char* HelpThreadRussianURL = "http://www.zandrel-mods.net/forum/viewtopic.php?t=1702";
inline constexpr const char* HelpThreadOtherURL = "http://www.zandrel-mods.net/forum/viewtopic.php?t=1703";
// The custom font installer's links: the community site's Russian page and
// the forum thread about custom fonts.
inline constexpr const char* FontSitePageURL = "http://www.zandrel-mods.net/ru/";
inline constexpr const char* FontForumThreadURL = "http://www.zandrel-mods.net/forum/viewtopic.php?t=1710";
// The three built-in update hosts and the forum thread sent as the Referer:
// vks::web::BuiltInUpdateHosts and vks::web::ForumThreadURL (core/web/SiteHosts.h),
// shared with the updater.
