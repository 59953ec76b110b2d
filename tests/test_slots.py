"""The package's own slots among many live connections: a signal reaches the
slot it was connected to and no other, whichever module made the slots.

PySide2 files a connection to a plain callable under the callable's hash.  When
slots hashed by address, a slot of one module could match a live slot of
another, and a document's edit record then went to another document's slot.
Whether that can happen depends on where the modules land in memory, so the
check runs in a few fresh processes; before the slots had hashes of their own
about one process in five had records astray (this test failed in three runs
of eight)."""
import os
import subprocess
import sys

STRESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slot_stress.py")


def test_edit_records_reach_only_their_own_highlighters():
    runs = [subprocess.Popen([sys.executable, STRESS], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True) for _ in range(4)]
    outs = [p.communicate()[0].strip() for p in runs]
    assert outs == ["errors 0 lost 0"] * 4
