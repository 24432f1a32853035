"""Generators of the reference documents under docs/.

Each module here exposes documents(), returning (path under docs/, text)
pairs, and raises DocsError when its sources and its data file disagree.
scripts/gen-docs.py lists the modules in GENERATORS.
"""
