#pragma once

// The generated application context of the shell: its configuration, its command manifest and
// capability, package information, the placeholder page and the default window icon.

#include "framework/context.hpp"
#include "platform/result.hpp"

namespace velro {

// The embedded-asset table: the one placeholder page "/index.html", no content-security hashes.
framework::EmbeddedAssets embedded_assets_table();

// Builds the whole context record. Every failure is reported: the built-in values never fail.
platform::Result<framework::Context> build_app_context(framework::EmbeddedAssets assets);

// build_app_context for start-up: a failure writes the fatal report to standard error and aborts.
framework::Context generated_app_context(framework::EmbeddedAssets assets);

} // namespace velro
