// The main window's vocabulary: the Win32 control ID of each of its
// controls, by the role each plays.
#pragma once

#include "host/properties.h"

namespace qv::control {

inline constexpr ControlId kInstallButton = 0x0006;
inline constexpr ControlId kUninstallButton = 0x005E;
inline constexpr ControlId kForceCloseButton = 0x5768;
inline constexpr ControlId kRollBackButton = 0x576A;
inline constexpr ControlId kVoiceChatCheckBox = 0x006A;
inline constexpr ControlId kCreditLabel = 0x0053;
inline constexpr ControlId kSourceGroupBox = 0x0005;
inline constexpr ControlId kSourceSelector = 0x5756;
inline constexpr ControlId kCustomSourceBox = 0x5755;
inline constexpr ControlId kSourceHintLabel = 0x5767;
inline constexpr ControlId kVoiceServerGroupBox = 0x006F;
inline constexpr ControlId kVoiceServerBox = 0x0070;

}  // namespace qv::control
