"""Collections of sound files converted on a Dask cluster.

    >>> from tunelark.cluster import convert_many
    >>> summary = convert_many(paths, "midi")                  # a LocalCluster here
    >>> summary = convert_many(paths, "midi", client=Client("tcp://scheduler:8786"))
    >>> print(summary)

Each file is one Dask task. The MIDI files get the names of
`tunelark-convert --out-dir`: NAME.mid, NAME being the input's file name
without folder and extension, and NAME-2.mid, NAME-3.mid, ... for later inputs
of the same NAME. Each file is written by the program's writer under a
temporary name beside its target and renamed into place when complete, so a
worker that dies mid-file leaves no half-written file: Dask runs its tasks
again on another worker, and each file is converted into its place once.

On a real cluster every worker must import tunelark and see the inputs and
out_dir under the same paths (a shared file system).
"""

from __future__ import annotations

import glob
import os
import sys
import threading
import time
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence
from urllib.parse import urlparse

import tunelark
from . import _engine

__all__ = ["convert_many", "Summary"]


@dataclass
class Summary:
    """What convert_many did, input by input (inputs as given).

    converted: written into out_dir (their MIDI file names in `written`).
    no_event: converted, but without any note: no MIDI file, as the converter.
    failed: input -> the program's messages saying why.
    renamed: input -> the NAME-k.mid it was written as.
    """

    out_dir: str
    total: int
    converted: List[str] = field(default_factory=list)
    no_event: List[str] = field(default_factory=list)
    failed: Dict[str, List[str]] = field(default_factory=dict)
    renamed: Dict[str, str] = field(default_factory=dict)
    written: Dict[str, str] = field(default_factory=dict)

    @property
    def ok(self) -> bool:
        """True when every input was converted (with or without notes)."""
        return not self.failed

    def __str__(self) -> str:
        done = len(self.converted) + len(self.no_event)
        lines = ["%d of %d files converted into %s" % (done, self.total, self.out_dir)]
        if self.no_event:
            lines.append("no event: " + ", ".join(self.no_event))
        for path, messages in self.failed.items():
            lines.append("failed: %s: %s" % (path, " / ".join(messages)))
        return "\n".join(lines)


def _machine_threads() -> int:
    """The threads this process may run on (fewer than the processor's under
    an affinity mask, as in many CI machines and containers)."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _host_of(address: str) -> str:
    return urlparse(address).hostname or address


def _task_threads_by_host(client: Any) -> Dict[str, int]:
    """How many tasks the workers of each machine run at once."""
    slots: Dict[str, int] = {}
    for address, info in client.scheduler_info()["workers"].items():
        host = _host_of(address)
        slots[host] = slots.get(host, 0) + int(info.get("nthreads", 1))
    return slots


def _threads_for(threads: Optional[int], slots_by_host: Dict[str, int]) -> Optional[int]:
    """The measuring threads of one file: an equal share of the machine's
    threads among the tasks its workers run at once, so that workers side by
    side on one machine do not oversubscribe it."""
    if threads is not None:
        return threads
    try:
        from distributed import get_worker

        worker = get_worker()
        slots = slots_by_host.get(_host_of(worker.address), worker.state.nthreads)
    except (ImportError, ValueError, AttributeError):
        return None
    return max(1, _machine_threads() // max(1, slots))


def convert_file_into(path: str, target: str, options: Dict[str, Any],
                      slots_by_host: Optional[Dict[str, int]] = None) -> Dict[str, Any]:
    """One task: converts path into target. Runs on a worker."""
    options = dict(options)
    options["threads"] = _threads_for(options.get("threads"), slots_by_host or {})
    try:
        if os.path.exists(target) and os.path.samefile(path, target):
            return {"outcome": "failed", "notices": [
                "The MIDI file %s would replace this input: it is not converted" % target]}
        result = tunelark.convert(path, **options)
        if not result.success:
            return {"outcome": "failed", "notices": result.notices}
        if not result.write(target):
            return {"outcome": "no_event", "notices": result.notices}
        return {"outcome": "converted", "notices": result.notices}
    except tunelark.Error as error:
        return {"outcome": "failed", "notices": list(error.notices)}


def _remove_leftovers(targets: Sequence[str], since: float) -> None:
    """Hidden files of writers that died before putting them in place. Where the
    file system gives unnamed files (most do) a dead writer leaves nothing; on
    one that does not (NFS), it leaves ".tunelark-" and six letters beside its
    target. Only such names made since this run began are removed."""
    for folder in {os.path.dirname(os.path.abspath(t)) for t in targets}:
        for leftover in glob.glob(os.path.join(glob.escape(folder), ".tunelark-" + "[0-9A-Za-z]" * 6)):
            try:
                if os.stat(leftover).st_mtime >= since:
                    os.remove(leftover)
            except OSError:
                pass


def _reports(futures: List[Any], progress: bool) -> Dict[str, Any]:
    """Each task's report, or the exception that ended it, taken as the tasks
    end, so that few reports are left on a worker that may die (Dask would run
    their tasks again). The progress bar runs beside, on a thread of its own."""
    from distributed import as_completed, progress as show_progress

    bar = None
    if progress:
        bar = threading.Thread(target=show_progress, args=(futures,), daemon=True)
        bar.start()
    reports: Dict[str, Any] = {}
    for future in as_completed(futures):
        try:
            reports[future.key] = future.result()
        except Exception as error:
            reports[future.key] = error
    if bar is not None:
        bar.join(timeout=10)
    return reports


def _progress_wanted(progress: Optional[bool]) -> bool:
    if progress is not None:
        return progress
    return sys.stdout.isatty()


def convert_many(
    paths: Sequence["os.PathLike[str] | str"],
    out_dir: "os.PathLike[str] | str",
    *,
    client: Any = None,
    progress: Optional[bool] = None,
    retries: int = 2,
    **options: Any,
) -> Summary:
    """Converts every path into out_dir/NAME.mid, one Dask task a file.

    client: a dask.distributed Client; when None a LocalCluster of worker
        processes (one a core, one thread each) is started and closed again.
    progress: Dask's progress bar; by default only when standard output is a
        terminal.
    retries: how often a task that raised is tried again (a worker that died
        is handled by Dask itself: its tasks go to the other workers).
    options: those of tunelark.convert (setup, analysis, any_format, threads);
        a setup file is read once here and its settings sent to the workers.

    Returns a Summary. Raises SetupError before converting anything when the
    setup file cannot be loaded, as tunelark-convert does.
    """
    inputs = [os.fspath(p) for p in paths]
    out_dir = os.fspath(out_dir)
    for unknown in set(options) - {"setup", "analysis", "any_format", "threads"}:
        raise TypeError("convert_many() got an unexpected option %r" % unknown)
    if options.get("analysis", "classic") not in ("classic", "refined"):
        raise ValueError('the analysis is "classic" or "refined", not %r' % options["analysis"])
    if "setup" in options:
        options["setup"] = tunelark._settings_of(options["setup"])
    os.makedirs(out_dir, exist_ok=True)

    names = _engine.batch_names(inputs)
    targets = [os.path.join(out_dir, name) for name, _, _ in names]
    summary = Summary(out_dir=out_dir, total=len(inputs))
    for path, (name, renamed, _) in zip(inputs, names):
        if renamed:
            summary.renamed[path] = name
    if not inputs:
        return summary

    # A second of slack: file systems keep coarse times.
    started = time.time() - 1.0
    own_cluster = None
    if client is None:
        from distributed import Client, LocalCluster

        own_cluster = LocalCluster(n_workers=min(len(inputs), _machine_threads()),
                                   threads_per_worker=1, processes=True,
                                   dashboard_address=None)
        client = Client(own_cluster)
    try:
        futures = client.map(convert_file_into, inputs, targets, options=options,
                             slots_by_host=_task_threads_by_host(client),
                             pure=False, retries=retries, key="tunelark-convert")
        try:
            reports = _reports(futures, _progress_wanted(progress))
        except BaseException:  # Ctrl-C: the cluster converts no more of them
            client.cancel(futures)
            raise
        for path, target, future in zip(inputs, targets, futures):
            report = reports[future.key]
            if isinstance(report, BaseException):  # failed on every try, or its workers died
                summary.failed[path] = [str(report) or type(report).__name__]
                continue
            if report["outcome"] == "converted":
                summary.converted.append(path)
                summary.written[path] = os.path.basename(target)
            elif report["outcome"] == "no_event":
                summary.no_event.append(path)
            else:
                summary.failed[path] = report["notices"]
    finally:
        _remove_leftovers(targets, started)
        if own_cluster is not None:
            client.close()
            own_cluster.close()
    return summary
