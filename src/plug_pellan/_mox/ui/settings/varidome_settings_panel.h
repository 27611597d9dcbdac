#pragma once
// The Varidome search settings panel, mirrored from the session.

#include "fitting/config/varidome_settings.h"

class ZHashTable;

// The panel's copy, made and connected to the session on first use.
fitting::VaridomeSettings& varidomeSettingsCopy();
// Copies the session's Varidome settings and puts them on the value editors.
void updateVaridomeSettingsUI();

// "Mox_VaridomeSettingsEdited": the copy's value of "field" to the session;
// an unknown field does nothing.
void handleMox_VaridomeSettingsEdited(ZHashTable* msg);
