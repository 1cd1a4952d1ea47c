"""``python -m Orvane.WOE``: the monotone WOE binner's self-check demonstration.

The demonstration lives in the compiled binner module, which keeps it out of its namespace
(it is read through Orvane.Core._kept); this entry shows its log lines on standard output
when nothing has set up logging yet, and exits with status 1 when a reloaded binner's WOE
columns do not match the fitted one's.
"""
import logging
import sys


def main():
    if not logging.getLogger().handlers:
        logging.basicConfig(level=logging.INFO, format="%(message)s", stream=sys.stdout)
    from Orvane.Core._kept import entry

    demo = entry("Orvane.WOE.Ordered_Bucketer", "_self_check_demo")
    return 0 if demo() else 1


if __name__ == "__main__":
    sys.exit(main())
