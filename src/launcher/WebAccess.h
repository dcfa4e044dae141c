#pragma once
// The launcher's web routines on its globals (HttpHeaders, UpdateHosts,
// BaseURL, [Main] BlogURL); the online database uses them too.
#include <cstdint>
#include <string>

#include "core/web/SiteProtocol.h"

// The page at URL, trimmed; empty on any failure.
std::string GetInetPage(const std::string& URL);
// The size the server announces for URL, 0 when unknown.
uint64_t GetUrlSize(const std::string& URL);
bool IsIpAnswer(const std::string& Text);
// Pages for one search of the site: its requests share one deadline, the web
// time-out from now.
vks::web::PageFetcher SearchPages();
// Probes the remembered host, then the built-in ones; sets BaseURL.
bool SelectUpdateServer();
