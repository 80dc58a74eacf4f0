// Runs basic-pitch (npm @spotify/basic-pitch) on Node's CPU backend, with the
// defaults of its Python package: onset threshold 0.5, frame threshold 0.3,
// a minimum note of 11 frames (127.7 ms at 86 frames a second).
//
//   node basic_pitch.js MODULES_DIR INPUT.f32 OUTPUT.json
//
// INPUT.f32 holds the sound as raw 32-bit float samples, mono, at 22050 Hz.
// OUTPUT.json: {"seconds": inference time, "notes": [[start, end, key], ...]}
// with General MIDI keys.
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, input, output] = process.argv.slice(2);
const tf = require(path.join(modules, '@tensorflow/tfjs'));
const bp = require(path.join(modules, '@spotify/basic-pitch'));

async function loadModel() {
  const folder = path.join(modules, '@spotify/basic-pitch/model');
  const topology = JSON.parse(fs.readFileSync(path.join(folder, 'model.json'), 'utf8'));
  const buffers = [];
  const specs = [];
  for (const group of topology.weightsManifest) {
    for (const p of group.paths) buffers.push(fs.readFileSync(path.join(folder, p)));
    specs.push(...group.weights);
  }
  const all = Buffer.concat(buffers);
  const weightData = all.buffer.slice(all.byteOffset, all.byteOffset + all.byteLength);
  return tf.loadGraphModel(tf.io.fromMemory({
    modelTopology: topology.modelTopology, weightSpecs: specs, weightData,
    format: topology.format, generatedBy: topology.generatedBy,
    convertedBy: topology.convertedBy,
  }));
}

async function main() {
  await tf.setBackend('cpu');
  const raw = fs.readFileSync(input);
  const samples = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
  const began = process.hrtime.bigint();
  const model = new bp.BasicPitch(loadModel());
  const frames = [], onsets = [], contours = [];
  await model.evaluateModel(samples, (f, o, c) => {
    frames.push(...f); onsets.push(...o); contours.push(...c);
  }, () => {});
  const events = bp.noteFramesToTime(bp.addPitchBendsToNoteEvents(
    contours, bp.outputToNotesPoly(frames, onsets, 0.5, 0.3, 11)));
  const seconds = Number(process.hrtime.bigint() - began) / 1e9;
  const notes = events.map(n => [n.startTimeSeconds, n.startTimeSeconds + n.durationSeconds,
                                 n.pitchMidi]);
  fs.writeFileSync(output, JSON.stringify({ seconds, notes }));
}

main().catch(e => { console.error(String(e && e.stack || e)); process.exit(1); });
