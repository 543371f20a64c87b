"""The command line every end-to-end script takes, and its unittest run.

CTest runs each script as `python3 SCRIPT --moxzel BIN --tool BIN --source TREE [unittest
options]`; the three paths become the script's ARGS.
"""
import argparse
import sys
import unittest


def run(module):
    parser = argparse.ArgumentParser()
    parser.add_argument("--moxzel", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    module.ARGS, rest = parser.parse_known_args()
    unittest.main(module=module, argv=[sys.argv[0], *rest], verbosity=2)
