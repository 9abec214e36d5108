/*
 * Adds models for a level's point entities to the scene and gathers readable lines about whatever
 * was left out. Classes with no known model are reported first, then the entities become
 * placements, and the placements are filled with model files that the library finds under one game
 * folder. No problem met here ends the run: an early return still hands back the lines gathered so
 * far.
 */
#include "app/level_models.h"

#include "level/entities.h"
#include "files/game_files.h"
#include "models/entity_placement.h"
#include "models/model_builder.h"

namespace levelray {

std::vector<std::string> addLevelModels(Scene& scene, const std::vector<Entity>& entities, const FileRef& level,
                                        const Options& options, ModelLibrary& library) {
    std::vector<std::string> lines;
    if (options.noModels || options.render.lighting == Lighting::traced) return lines;
    const std::vector<std::pair<std::string, size_t>> unknown = entitiesWithoutModel(entities);
    if (!unknown.empty()) {
        // The classes most found; a long tail is cut.
        constexpr size_t shownClasses = 8;
        std::string named;
        // With 10 unknown classes, eight are named with their counts and the text ends in "and 2
        // more classes".
        for (size_t i = 0; i < unknown.size() && i < shownClasses; ++i)
            named += (i ? ", " : "") + unknown[i].first + " x" + std::to_string(unknown[i].second);
        if (unknown.size() > shownClasses)
            named += " and " + std::to_string(unknown.size() - shownClasses) + " more classes";
        lines.push_back("No model known for: " + named);
    }
    // Placements come before the game folder, so a level with nothing to place never complains
    // that the folder is missing.
    const std::vector<EntityModelPlacement> placements = placeEntityModels(entities);
    if (placements.empty()) return lines;
    const std::string game = options.game.empty() ? gameFolderOf(level) : options.game;
    if (game.empty()) {
        lines.push_back("No game folder beside " + level.shown + ": point entities are left out (--game DIR names one)");
        return lines;
    }
    // Full lighting copies every polygon among the shadow casters: the models' share is charged here.
    const int64_t extra = options.render.lighting == Lighting::full ? fullLightPolygonBytes : 0;
    const EntityModelReport report = addEntityModels(
        scene, placements, [&](const std::string& name) { return library.get(game, name); },
        ModelBudget{sceneMemoryBudget, extra}, options.render.time);
    for (const std::string& problem : library.gameFiles(game).problems())
        lines.push_back("Game archive left out: " + problem);
    for (const std::string& line : report.damaged) lines.push_back("Model left out: " + line);
    if (report.missingEntities > 0) {
        const std::vector<std::string>& folders = library.gameFiles(game).folders();
        std::string where;
        for (size_t i = 0; i < folders.size(); ++i) where += (i ? " or " : "") + folders[i];
        std::string names;
        for (size_t i = 0; i < report.missing.size() && i < 3; ++i) names += report.missing[i] + ", ";
        // Every name was added with a trailing ", ", which is swapped for the ending here: two
        // names give "a, b; ", five give "a, b, c, ...; ". At least one missing name must exist,
        // since size() - 2 would wrap on an empty string.
        names.replace(names.size() - 2, 2, report.missing.size() > 3 ? ", ...; " : "; ");
        lines.push_back("Models left out: " + std::to_string(report.missingEntities) +
                        (report.missingEntities == 1 ? " entity names" : " entities name") + " files not found in " +
                        where + " (" + names + "--game DIR names the game folder)");
    }
    if (report.pastBudget)
        lines.push_back("Models left out: the rest would take the scene of " + level.shown +
                        " past its memory budget");
    return lines;
}

}  // namespace levelray
