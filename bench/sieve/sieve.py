# sieve: a table used as an array (sieve of Eratosthenes, repeated)
def sieve(n):
    flags = [0] * (n + 1)
    i = 2
    while i <= n:
        flags[i] = 1
        i = i + 1
    i = 2
    while i * i <= n:
        if flags[i] == 1:
            j = i * i
            while j <= n:
                flags[j] = 0
                j = j + i
        i = i + 1
    count = 0
    last = 0
    i = 2
    while i <= n:
        if flags[i] == 1:
            count = count + 1
            last = i
        i = i + 1
    return count, last

def main():
    k = 0
    while k < 3:
        count, last = sieve(500000)
        k = k + 1
    print("primes = " + str(count))
    print("largest = " + str(last))

main()
