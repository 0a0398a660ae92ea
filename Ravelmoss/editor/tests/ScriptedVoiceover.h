/*
 * Supplies the two callbacks an EditorVoiceover gets its devices from: one makes a recorder that
 * opens a ScriptedMicrophone for the device it is handed, the other lists the single device given
 * here.
 */
#pragma once

#include "Ravelmoss/editor/EditorVoiceover.h"
#include "Ravelmoss/viewer/VoiceoverRecorder.h"
#include "platform/av/testing/ScriptedCamera.h"

#include <memory>
#include <vector>

namespace ravelmoss::testing {

// One microphone, which records the scripted sound: voiceovers without a
// sound device.
inline EditorVoiceover::Devices scriptedMicrophone(const av::CaptureDevice& microphone)
{
    return {[] {
                return std::make_unique<VoiceoverRecorder>(
                    [](const av::CaptureDevice& device) -> Result<std::unique_ptr<av::MicrophoneSource>, av::CaptureError> {
                        // The source is held by its base type, as the Result expects, and opening
                        // never reports a CaptureError.
                        return std::unique_ptr<av::MicrophoneSource>(
                            std::make_unique<av::testing::ScriptedMicrophone>(device));
                    });
            },
            [microphone] { return std::vector<av::CaptureDevice>{microphone}; }};
}

} // namespace ravelmoss::testing
