// What the page takes of the synthesizer (spessasynth_lib, from npm), bundled
// by web/build.sh into one classic script, synth.js, whose global
// MidimacroSynth holds these: a page opened from file:// may load no module.
export { Sequencer, WorkletSynthesizer, audioBufferToWav } from 'spessasynth_lib';
export { BasicMIDI, MIDIMessage } from 'spessasynth_core';
