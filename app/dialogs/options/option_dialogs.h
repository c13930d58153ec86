// The option dialogs, for the output page and the engine's launchers.
#pragma once

#include "audio_format_dialog.h"
#include "compression_settings_dialog.h"
#include "crop_dialog.h"
#include "image_settings_dialog.h"
#include "mpeg_dialogs.h"
#include "pcm_format_dialog.h"
#include "video_advanced_dialog.h"
