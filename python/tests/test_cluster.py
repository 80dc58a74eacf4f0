"""tunelark.cluster.convert_many on Dask clusters made here, on 127.0.0.1:
MIDI files byte-identical to tunelark-convert --out-dir's, and a worker
killed in the middle of a run."""

import io
import os
import signal
import socket
import subprocess
import sys
import time

import mido
import numpy as np
import pytest
from distributed import Client, LocalCluster

import tunelark
from conftest import eight_bit, run_converter, tones, write_wav
from tunelark.cluster import convert_many

RATE = 11025


def make_sounds(folder, count, seconds):
    folder.mkdir(exist_ok=True)
    paths = []
    for i in range(count):
        sound = tones(seconds, RATE, ((200 + 37 * i, 0.5), (500 + 23 * i, 0.4)), seed=i)
        paths.append(write_wav(folder / ("s%02d.wav" % i), eight_bit(sound), RATE))
    return paths


def converter_batch(out_dir, paths, *options):
    done = run_converter(*options, "--out-dir", str(out_dir), *paths)
    return done.returncode, done.stderr.splitlines()


def same_folders(ours, theirs):
    names = sorted(os.listdir(theirs))
    assert sorted(os.listdir(ours)) == names
    for name in names:
        data = (ours / name).read_bytes()
        assert data == (theirs / name).read_bytes(), name
        mido.MidiFile(file=io.BytesIO(data))


def test_a_local_cluster_writes_the_batch_forms_files(tmp_path, converter):
    paths = make_sounds(tmp_path / "in", 8, 2)
    (tmp_path / "in" / "sub").mkdir()
    twin = write_wav(tmp_path / "in" / "sub" / "s00.wav", eight_bit(tones(2, RATE)), RATE)
    silent = write_wav(tmp_path / "in" / "quiet.wav", np.full(RATE, 128, np.uint8), RATE)
    broken = str(tmp_path / "in" / "broken.wav")
    open(broken, "w").write("no sound")
    inputs = paths + [twin, silent, broken]
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        summary = convert_many(inputs, tmp_path / "ours", client=client, analysis="refined")
    status, lines = converter_batch(tmp_path / "theirs", inputs, "--analysis", "refined")
    assert status == 1
    same_folders(tmp_path / "ours", tmp_path / "theirs")
    assert summary.converted == paths + [twin]
    assert summary.renamed == {twin: "s00-2.mid"}
    assert summary.failed == {silent: ["Silence or Chaos ???"],
                              broken: ["Error descending file", "Can't open the tmp file"]}
    assert "%s: Silence or Chaos ???" % silent in lines
    assert str(summary).splitlines()[0] == "9 of 11 files converted into %s" % (tmp_path / "ours")


def test_without_a_client_a_local_cluster_is_started_and_closed(tmp_path, converter):
    paths = make_sounds(tmp_path / "in", 3, 1)
    summary = convert_many(paths, tmp_path / "ours", progress=False)
    assert summary.ok and summary.converted == paths
    converter_batch(tmp_path / "theirs", paths)
    same_folders(tmp_path / "ours", tmp_path / "theirs")


def test_a_setup_that_cannot_be_loaded_or_an_unknown_option_converts_nothing(tmp_path):
    paths = make_sounds(tmp_path / "in", 1, 1)
    with pytest.raises(tunelark.SetupError) as caught:
        convert_many(paths, tmp_path / "out", setup=tmp_path / "none.SET")
    assert caught.value.notices == [str(tmp_path / "none.SET")]
    with pytest.raises(TypeError):
        convert_many(paths, tmp_path / "out", rate=8000)
    with pytest.raises(ValueError):
        convert_many(paths, tmp_path / "out", analysis="better")
    assert not (tmp_path / "out").exists()


def test_an_input_its_own_midi_file_would_replace_is_refused_as_by_the_converter(tmp_path,
                                                                                 converter):
    results = {}
    for who in ("ours", "theirs"):
        folder = tmp_path / who
        folder.mkdir()
        sound = write_wav(folder / "self.mid", eight_bit(tones(1, RATE)), RATE)
        if who == "theirs":
            results[who] = converter_batch(folder, [sound])[1]
            continue
        with LocalCluster(n_workers=1, processes=False, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            results[who] = convert_many([sound], folder, client=client).failed[sound]
    # The converter's line names its input first; the folders differ by their names only.
    theirs = results["theirs"][0].split(": ", 1)[1].replace(str(tmp_path / "theirs"),
                                                            str(tmp_path / "ours"))
    assert results["ours"] == [theirs]
    assert (tmp_path / "ours" / "self.mid").read_bytes()[:4] == b"RIFF"


def test_settings_travel_to_the_workers(tmp_path, converter):
    paths = make_sounds(tmp_path / "in", 4, 2)
    settings = tunelark.Settings()
    settings.set_channel(0, (36, 60, 3))
    settings.set_channel(5, (61, 95, 70))
    settings.time_base = 0
    settings.save(tmp_path / "two.SET")
    with LocalCluster(n_workers=1, threads_per_worker=2, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        summary = convert_many(paths, tmp_path / "ours", client=client, setup=settings)
        again = convert_many(paths, tmp_path / "again", client=client, setup=tmp_path / "two.SET")
    assert summary.ok and again.ok
    converter_batch(tmp_path / "theirs", paths, "--setup", str(tmp_path / "two.SET"))
    same_folders(tmp_path / "ours", tmp_path / "theirs")
    same_folders(tmp_path / "again", tmp_path / "theirs")


PROGRESS = """
import sys
from distributed import Client, LocalCluster
from tunelark.cluster import convert_many
if __name__ == "__main__":
    with LocalCluster(n_workers=1, threads_per_worker=1, processes=False,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        summary = convert_many(sys.argv[2:], sys.argv[1], client=client)
    print(summary.ok)
"""


def output_of(script, args, terminal):
    """What script writes on standard output, a terminal or a pipe."""
    import pty

    if not terminal:
        return subprocess.run([sys.executable, "-c", script, *args], capture_output=True,
                              text=True, timeout=120).stdout
    leader, follower = pty.openpty()
    child = subprocess.Popen([sys.executable, "-c", script, *args], stdout=follower,
                             stderr=subprocess.DEVNULL)
    os.close(follower)
    chunks = []
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the child has closed the terminal
            break
        if not chunk:
            break
        chunks.append(chunk)
    child.wait(timeout=120)
    os.close(leader)
    return b"".join(chunks).decode(errors="replace")


def test_the_progress_bar_shows_on_a_terminal_only(tmp_path):
    paths = make_sounds(tmp_path / "in", 2, 1)
    on_terminal = output_of(PROGRESS, [str(tmp_path / "a"), *paths], terminal=True)
    on_pipe = output_of(PROGRESS, [str(tmp_path / "b"), *paths], terminal=False)
    assert "100% Completed" in on_terminal and "True" in on_terminal
    assert "Completed" not in on_pipe and on_pipe.strip() == "True"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(*args, env=None):
    return subprocess.Popen([sys.executable, "-m", *args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)


@pytest.fixture
def scheduler_and_two_workers():
    port = free_port()
    address = "tcp://127.0.0.1:%d" % port
    # A report still on a dead worker is asked of it until the scheduler's
    # connection gives up (30 s by default) before its task runs again.
    quick = dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="3s")
    processes = [start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
                       str(port), "--no-dashboard", env=quick)]
    workers = {}
    try:
        for name in ("w1", "w2"):
            workers[name] = start("distributed.cli.dask_worker", address, "--name", name,
                                  "--nthreads", "1", "--no-nanny", "--no-dashboard",
                                  "--host", "127.0.0.1")
            processes.append(workers[name])
        with Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            yield client, workers
    finally:
        for p in processes:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in processes:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def test_a_worker_killed_mid_run_costs_no_file(tmp_path, converter, scheduler_and_two_workers):
    client, workers = scheduler_and_two_workers
    paths = make_sounds(tmp_path / "in", 24, 20)
    names = {info["name"]: address
             for address, info in client.scheduler_info()["workers"].items()}
    killed = {}

    def kill_when_busy():
        """Kills w1 once it has converted a file and is converting another."""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            done = len([p for p in os.listdir(tmp_path / "ours") if p.endswith(".mid")]) \
                if (tmp_path / "ours").exists() else 0
            busy = client.processing(workers=[names["w1"]]).get(names["w1"], ())
            if done >= 2 and busy:
                workers["w1"].kill()
                killed["while converting"] = list(busy)
                killed["files done"] = done
                return
            time.sleep(0.005)

    import threading
    killer = threading.Thread(target=kill_when_busy)
    killer.start()
    summary = convert_many(paths, tmp_path / "ours", client=client, analysis="refined",
                           threads=1)
    killer.join()
    print("killed w1 after %d files, while converting %s; summary: %s"
          % (killed.get("files done", -1), killed.get("while converting"), summary))
    assert killed, "the run ended before w1 could be killed"
    assert workers["w1"].wait(timeout=10) == -signal.SIGKILL
    assert summary.ok and summary.converted == paths
    converter_batch(tmp_path / "theirs", paths, "--analysis", "refined")
    same_folders(tmp_path / "ours", tmp_path / "theirs")
