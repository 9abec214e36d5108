/*
 * Carries the parsed command line over to the renderer's settings, one assignment per field; a
 * setting not assigned here stays as a default-constructed RenderSettings has it.
 */
#include "app/options.h"

// Temporary stand-in until the options land; a field-by-field copy.
RenderSettings toRenderSettings(const Options& options) {
    RenderSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    settings.detail = options.detail;
    settings.shadowRays = options.shadows;
    settings.occlusionRays = options.occlusion;
    settings.occlusionStrength = options.occlusionStrength;
    settings.gamma = options.gamma;
    settings.threads = options.threads;
    return settings;
}
