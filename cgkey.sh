cd /work/wt-perf/.scratch
python3 serve.py 1000 50 keyheader
valgrind --tool=callgrind --trace-children=yes --smc-check=all-non-file --callgrind-out-file=/work/wt-perf/.scratch/cgall/barekey.%p.out /work/wt-perf/build/bench/ipc_bare "https://app.velro.example/bench/ipc.html?via=bare" > barekey.stdout 2>barekey.stderr
sleep 30
