/*
 * Reduces model data to 0/1 switches and display strings, putting fixed defaults in place of
 * absent optionals and empty texts.
 */
#include "plug_pellan/_mox/panels/frame/view_sync_model_texts.h"

#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox::panels {

namespace {
constexpr const char* kNone = "<none>";
}

ModelDisplaySwitches modelDisplaySwitches(const kinetics::SystemMetadata& metadata)
{
    ModelDisplaySwitches switches;
    switches.visualizeModel = mox::networkShown(metadata) ? 1 : 0;
    switches.modelFitIcons = metadata.modelFitIcons.value_or(false) ? 1 : 0;
    switches.modelReactionNumbers = metadata.modelReactionNumbers.value_or(false) ? 1 : 0;
    switches.modelRepeatReactionUI = metadata.modelRepeatReactionUI.value_or(false) ? 1 : 0;
    // The sense is inverted here: a count of 3 gives 0 (enabled), while 0 or an absent count gives
    // 1 (disabled).
    switches.repeatReactionUIDisabled = metadata.preprocessedLinkedReactionCount.value_or(0) != 0 ? 0 : 1;
    return switches;
}

std::string modelFilenameText(const kinetics::System& model)
{
    std::string name = mox::filename(model);
    return name.empty() ? std::string(kNone) : name;
}

std::string reactionDisplayText(const kinetics::SystemMetadata& metadata)
{
    // A typed text that is present but empty counts as absent, so the next choice shows instead of
    // a blank.
    if (metadata.preprocessReactionsInputText && !metadata.preprocessReactionsInputText->empty())
        return *metadata.preprocessReactionsInputText;
    if (!metadata.reactionText.empty()) return metadata.reactionText;
    return kNone;
}

}  // namespace mox::panels
